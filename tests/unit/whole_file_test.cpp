// read_to_end: whatever the size fstat gave, the whole file and nothing
// else; a limit passed is EFBIG.
#include "common/whole_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/unique_fd.h"
#include "temp_dir.h"

namespace qiv {
namespace {

TEST(WholeFile, ReadsToTheEndWhateverTheHintAndStopsAtTheLimit) {
    test::TempDir dir;
    struct Case { size_t size; uint64_t hint; size_t limit; bool ok; } cases[] = {
        {0, 0, SIZE_MAX, true},
        {5000, 5000, SIZE_MAX, true},
        {5000, 0, SIZE_MAX, true},      // grew since fstat
        {5000, 70000, SIZE_MAX, true},  // shrank since fstat
        {5000, 0, 5000, true},          // exactly the limit
        {5001, 0, 5000, false},         // one byte past it, found by reading
        {5001, 5001, 5000, false},      // known from the hint alone
    };
    for (const Case &c : cases) {
        std::string data(c.size, '\0');
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
        test::write_text(dir / "f", data);
        UniqueFd fd(open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        std::string bytes = "before";
        errno = 0;
        bool ok = read_to_end(fd.get(), c.hint, bytes, c.limit);
        EXPECT_EQ(ok, c.ok) << c.size << " bytes, hint " << c.hint;
        if (ok) {
            EXPECT_EQ(bytes, data) << c.size;
        } else {
            EXPECT_EQ(errno, EFBIG);
            EXPECT_EQ(bytes, "before");
        }
    }
}

TEST(WholeFile, AFailedReadSaysWhy) {
    test::TempDir dir;
    UniqueFd fd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string bytes;
    EXPECT_FALSE(read_to_end(fd.get(), 0, bytes));
    EXPECT_EQ(errno, EISDIR);
}

}  // namespace
}  // namespace qiv
