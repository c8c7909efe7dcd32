/*
 * Turns the words of an entry's fields into numbers, modes and types, and a mode back into its
 * word. The numeric readers share one digit loop, and a refused word leaves the caller's variable
 * as it was.
 */
#include "state/entry_words.h"

#include <cstdio>

namespace qiv {

namespace {

// The value of the digits of word, at most max_digits of them in base
// (8 or 10), within limit.
bool read_digits(std::string_view word, unsigned base, size_t max_digits, uint64_t limit, uint64_t &value) {
    if (word.empty() || word.size() > max_digits) return false;
    // Fewer digits than 20 in base 10 (or 22 in base 8) stay within 64 bits.
    const bool may_overflow = word.size() >= (base == 10 ? 20 : 22);
    uint64_t v = 0;
    for (char c : word) {
        // A character below '0' wraps to a huge unsigned value, so the one comparison refuses it
        // too.
        unsigned digit = static_cast<unsigned char>(c) - '0';
        if (digit >= base) return false;
        if (!may_overflow) {
            v = v * base + digit;
        } else if (__builtin_mul_overflow(v, base, &v) || __builtin_add_overflow(v, digit, &v)) {
            return false;
        }
    }
    if (v > limit) return false;
    value = v;
    return true;
}

}  // namespace

bool read_decimal(std::string_view word, uint64_t &value) {
    return read_digits(word, 10, 20, UINT64_MAX, value);
}

bool read_signed(std::string_view word, int64_t &value) {
    bool negative = !word.empty() && word[0] == '-';
    if (negative) word.remove_prefix(1);
    uint64_t magnitude = 0;
    // The limit is one higher after a minus: -9223372036854775808 is read, 9223372036854775808 is
    // refused.
    if (!read_digits(word, 10, 19, uint64_t{INT64_MAX} + negative, magnitude)) return false;
    // Negated while unsigned, since 2^63 does not fit a positive int64_t.
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

bool read_mode(std::string_view word, mode_t &mode) {
    uint64_t value = 0;
    // Five digits leave room for a leading zero: "04755" is read, but "10000" (4096) is over the
    // limit of 4095.
    if (!read_digits(word, 8, 5, 07777, value)) return false;
    mode = static_cast<mode_t>(value);
    return true;
}

bool read_type(std::string_view word, EntryType &type) {
    for (EntryType t : {EntryType::file, EntryType::dir, EntryType::link, EntryType::other})
        if (word == type_name(t)) {
            type = t;
            return true;
        }
    return false;
}

std::string mode_word(mode_t mode) {
    char text[16];
    // The mask drops file type bits: 0100644 gives "0644".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace qiv
