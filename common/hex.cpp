/*
 * Converts between bytes and lowercase hex through two constant tables, one for each direction.
 */
#include "common/hex.h"

#include <cstdint>

namespace qiv {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

// The value of each lowercase hex digit, 0x80 for every other byte: looked
// up without a branch that guesses wrong half the time.
struct HexValues {
    uint8_t value[256] = {};
    constexpr HexValues() {
        // Digit values stay within 0 to 15, so bit 7 is free to mark a bad character.
        for (int c = 0; c < 256; ++c) value[c] = 0x80;
        for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<uint8_t>(c - '0');
        for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<uint8_t>(c - 'a' + 10);
    }
};
constexpr HexValues kValues;

}  // namespace

void append_hex(std::string &out, const unsigned char *raw, size_t bytes) {
    size_t at = out.size();
    out.resize(at + 2 * bytes);
    for (size_t i = 0; i < bytes; ++i) {
        // For 0xaf the high half, 10, gives 'a' and the low half, 15, gives 'f'.
        out[at + 2 * i] = kDigits[raw[i] >> 4];
        out[at + 2 * i + 1] = kDigits[raw[i] & 15];
    }
}

std::string hex_of(const unsigned char *raw, size_t bytes) {
    std::string hex;
    append_hex(hex, raw, bytes);
    return hex;
}

bool bytes_of_hex(std::string_view hex, unsigned char *raw, size_t bytes) {
    // Checked first, as the loop reads 2 × bytes characters of hex.
    if (hex.size() != 2 * bytes) return false;
    unsigned bad = 0;
    for (size_t i = 0; i < bytes; ++i) {
        unsigned high = kValues.value[static_cast<unsigned char>(hex[2 * i])];
        unsigned low = kValues.value[static_cast<unsigned char>(hex[2 * i + 1])];
        // One bad digit anywhere leaves bit 7 set to the end.
        bad |= high | low;
        raw[i] = static_cast<unsigned char>(high << 4 | low);
    }
    // On a bad digit raw has been overwritten all the same; a wrong length leaves it untouched.
    return (bad & 0x80) == 0;
}

}  // namespace qiv
