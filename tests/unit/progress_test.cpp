// The arithmetic behind the progress reports and the disk probe.
#include "packages/disk_probe.h"
#include "packages/progress.h"

#include <gtest/gtest.h>

namespace qiv {
namespace {

TEST(ProgressPercent, TruncatesTowardZeroAndNeverDividesByZero) {
    struct Case { int64_t pieces; int32_t size; int64_t percent; } cases[] = {
        {1, 3, 33},   {2, 3, 66},          {3, 3, 100},      {4, 3, 133},  // more output than expected
        {1, 0, 0},    {1000000, 0, 0},     {1, -3, -33},     {7, 1, 700},
        // A count far past 32 bits still gives the exact quotient.
        {int64_t(1) << 40, 1000, (int64_t(1) << 40) * 100 / 1000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(progress_percent(c.pieces, c.size), c.percent) << c.pieces << "/" << c.size;
}

TEST(DiskArithmetic, KilobytesToMegabytes) {
    struct Case { const char *answer; int32_t megabytes; } cases[] = {
        {"1048576\n", 1024}, {"2047\n", 1}, {"1023\n", 0}, {"", 0}, {"Avail\n", 0},
        {"99999999999999\n", INT32_MAX / 1024},
    };
    for (const Case &c : cases) EXPECT_EQ(megabytes_of_df_answer(c.answer), c.megabytes) << c.answer;
}

TEST(DiskArithmetic, ProbedPathIsTheNearestOpenableOrOneUp) {
    EXPECT_EQ(probe_path("/"), "/");
    EXPECT_EQ(probe_path("/tmp"), "/tmp");
    EXPECT_EQ(probe_path("/no-such-top"), "/");
    EXPECT_EQ(probe_path("/tmp/no-such/deeper"), "/tmp/no-such");  // one level, not more
    EXPECT_EQ(probe_path("relative-missing"), "/");
}

}  // namespace
}  // namespace qiv
