/*
 * Converts between the words of an entry line and numbers, modes and types. The readers are
 * strict: the digits are checked before strtoull and its kin run, since those would accept leading
 * blanks, signs and trailing text. On false the output value is left untouched.
 */
#include "packages/entry_words.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qiv {

namespace {

bool all_digits(const char *text, const char *digits) {
    return text[0] != '\0' && text[std::strspn(text, digits)] == '\0';
}

}  // namespace

bool read_decimal(const char *word, uint64_t &value) {
    // The largest value, 18446744073709551615, has 20 digits; a larger number of 20 digits is
    // caught by errno below.
    if (!all_digits(word, "0123456789") || std::strlen(word) > 20) return false;
    errno = 0;
    unsigned long long v = std::strtoull(word, nullptr, 10);
    if (errno != 0) return false;
    value = v;
    return true;
}

bool read_signed(const char *word, int64_t &value) {
    const char *digits = word[0] == '-' ? word + 1 : word;
    // The sign is not counted, and "-" alone fails because no digit follows.
    if (!all_digits(digits, "0123456789") || std::strlen(digits) > 19) return false;
    errno = 0;
    long long v = std::strtoll(word, nullptr, 10);
    if (errno != 0) return false;
    value = v;
    return true;
}

bool read_mode(const std::string &word, mode_t &mode) {
    if (!all_digits(word.c_str(), "01234567") || word.size() > 5) return false;
    unsigned long value = std::strtoul(word.c_str(), nullptr, 8);
    // Five digits allow a leading zero, as in 00755, but also 10000, which is over the limit.
    if (value > 07777) return false;
    mode = static_cast<mode_t>(value);
    return true;
}

bool read_type(const char *word, EntryType &type) {
    for (EntryType t : {EntryType::file, EntryType::dir, EntryType::link, EntryType::other})
        if (std::strcmp(word, type_name(t)) == 0) {
            type = t;
            return true;
        }
    return false;
}

// File type bits are masked off: 0100644 gives "0644".
std::string mode_word(mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace qiv
