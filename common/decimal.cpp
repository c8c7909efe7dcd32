/*
 * Parses decimal text wide, then clamps it.
 */
#include "common/decimal.h"

#include <climits>
#include <cstdlib>

namespace qiv {

int32_t read_decimal(const char *text) {
    long long value = std::strtoll(text, nullptr, 10);  // ERANGE saturates too
    // 3000000000 fits long long and comes back as 2147483647.
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace qiv
