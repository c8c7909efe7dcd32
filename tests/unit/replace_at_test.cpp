// replace_at in an open directory and by a path: the temporary file's name,
// the new file's look, and a failed write that leaves the old file alone.
#include "common/replace_at.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "temp_dir.h"

namespace qiv {
namespace {

// Runs replace_at with a callback that looks into the directory in the middle of the write, then
// checks the directory again afterwards. listing supplies both views, so a test can see the
// temporary file while it exists and its absence later. A directory that can't be opened gives an
// empty list, the same as an empty one.
std::vector<std::string> listing(const std::string &dir) {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent *e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
    return names;
}

TEST(ReplaceAt, TemporaryNameLookAndFailureInADirectoryOrByPath) {
    struct Case { bool by_path; const char *mark; bool fail; } cases[] = {
        {false, kTempMark, false}, {false, kTempMark, true}, {true, "+", false}, {true, "+", true},
    };
    for (const Case &c : cases) {
        test::TempDir dir;
        test::write_text(dir / "f", "old\n");
        UniqueFd dir_fd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(dir_fd);
        std::vector<std::string> during;
        // The callback is the one moment when the temporary file can be seen, so the listing is
        // taken here and judged after the return. Its failing branch writes nothing and sets errno
        // itself, as a full disk would.
        auto write = [&](int fd) {
            during = listing(dir.path());
            if (c.fail) {
                errno = ENOSPC;
                return false;
            }
            return ::write(fd, "new\n", 4) == 4;
        };
        FileLook look;
        look.mode = 0640;
        look.uid = getuid();
        look.gid = getgid();
        // Cleared so that an ENOSPC left by an earlier case can't pass for this one's.
        errno = 0;
        bool ok = c.by_path ? replace_at(AT_FDCWD, dir / "f", write, look, c.mark)
                            : replace_at(dir_fd.get(), "f", write, look, c.mark);
        std::string how = std::string(c.by_path ? "by path" : "in a directory") + (c.fail ? ", failing" : "");
        EXPECT_EQ(ok, !c.fail) << how;
        // While written: the file and one NAME<mark>XXXXXX beside it.
        ASSERT_EQ(during.size(), 2u) << how;
        // readdir promises no order, so the temporary file is whichever of the two names isn't
        // "f".
        std::string temp = during[0] == "f" ? during[1] : during[0];
        std::string prefix = std::string("f") + c.mark;
        EXPECT_EQ(temp.compare(0, prefix.size(), prefix), 0) << temp;
        // The size must be exact before the loop looks at the six characters: with the mark "+",
        // "f+" and six more make 8.
        ASSERT_EQ(temp.size(), prefix.size() + 6) << temp;
        for (size_t i = prefix.size(); i < temp.size(); ++i) EXPECT_TRUE(std::isalnum(temp[i])) << temp;
        // After: only the file, whole, old or new.
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"f"}) << how;
        if (c.fail) {
            // The callback's errno has to outlast the closing and removal of the temporary file.
            EXPECT_EQ(errno, ENOSPC) << how;
            EXPECT_EQ(test::read_text(dir / "f"), "old\n") << how;
        } else {
            EXPECT_EQ(test::read_text(dir / "f"), "new\n") << how;
            struct stat st;
            ASSERT_EQ(stat((dir / "f").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u) << how;
        }
    }
}

TEST(ReplaceAt, AMissingDirectoryIsENOENTByPath) {
    test::TempDir dir;
    errno = 0;
    EXPECT_FALSE(replace_at(AT_FDCWD, dir / "none/f", std::string("x"), FileLook()));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(listing(dir.path()).empty());
}

}  // namespace
}  // namespace qiv
