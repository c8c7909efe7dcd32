// Bytes as lowercase hex digits, and back: the form sums take in records
// and in what the script sees.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qiv {

// Appends the 2 × bytes lowercase digits of raw to out.
void append_hex(std::string &out, const unsigned char *raw, size_t bytes);

// The lowercase digits of raw.
std::string hex_of(const unsigned char *raw, size_t bytes);

// hex, 2 × bytes lowercase digits, into raw; false when it is anything else
// (uppercase digits included: text that is not one of our sums is kept as
// it came).
bool bytes_of_hex(std::string_view hex, unsigned char *raw, size_t bytes);

}  // namespace qiv
