// Sums as hex: what comes back as bytes, and what is kept as text.
#include <gtest/gtest.h>

#include <string>

#include "common/hex.h"

namespace qiv {
namespace {

TEST(Hex, BytesAndBackOnlyForLowercaseDigitsOfTheRightLength) {
    const unsigned char raw[] = {0x00, 0x7f, 0x80, 0xff, 0x1a};
    EXPECT_EQ(hex_of(raw, sizeof raw), "007f80ff1a");
    std::string out = "sum ";
    append_hex(out, raw, 2);
    EXPECT_EQ(out, "sum 007f");
    struct Case {
        const char *hex;
        bool ok;
    } cases[] = {
        {"007f80ff1a", true},  {"007F80FF1A", false}, {"007f80ff1", false},
        {"007f80ff1a0", false}, {"007f80fg1a", false}, {"007f80 f1a", false},
    };
    for (const Case &c : cases) {
        unsigned char back[5] = {};
        EXPECT_EQ(bytes_of_hex(c.hex, back, sizeof back), c.ok) << c.hex;
        if (c.ok) {
            EXPECT_EQ(hex_of(back, sizeof back), c.hex);
        }
    }
}

}  // namespace
}  // namespace qiv
