/*
 * Checks read_decimal on a table of texts: leading blanks and one sign are accepted, reading stops
 * at the first non-digit, and no digits give 0. Values past 32 bits clamp to the nearer limit, so
 * 4294967297 gives 2147483647 where wrapping would give 1.
 */
#include "common/decimal.h"

#include <gtest/gtest.h>

namespace {

struct Case { const char *text; int32_t value; };

TEST(ReadDecimal, ReadsLikeStrtolClampedTo32Bits) {
    // The lowest value is written -2147483647 - 1 because 2147483648 does not fit an int.
    const Case cases[] = {
        {"512", 512},          {"512abc", 512},     {"12abc", 12},
        {"abc", 0},            {"", 0},             {"   42", 42},
        {"\t\n 7", 7},         {"+9", 9},           {"-250", -250},
        {"--5", 0},            {"- 5", 0},          {"0x1F", 0},
        {"007", 7},            {"1e3", 1},          {"65536", 65536},
        {"2147483647", 2147483647},                 {"2147483648", 2147483647},
        {"-2147483648", -2147483647 - 1},           {"-2147483649", -2147483647 - 1},
        {"99999999999999999999999", 2147483647},    {"-99999999999999999999999", -2147483647 - 1},
        {"4294967297", 2147483647},
    };
    for (const Case &c : cases) EXPECT_EQ(qiv::read_decimal(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
