// Reading decimal numbers from command words and from program output.
#pragma once

#include <cstdint>

namespace qiv {

// Reads a decimal integer the way strtol with base 10 does: leading white
// space and one sign, digits up to the first non-digit, 0 when there are no
// digits. Values beyond the signed 32-bit range are clamped to it, so a huge
// count can never wrap into a small or negative one.
int32_t read_decimal(const char *text);

}  // namespace qiv
