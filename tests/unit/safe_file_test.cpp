// Whole-file replacement and checked appends, on a scratch directory.
#include "accounts/safe_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <sstream>
#include <vector>

#include "common/whole_file.h"
#include "temp_dir.h"

namespace qiv {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

// Names in dir other than the given ones: a temporary file left behind.
std::vector<std::string> strays(const TempDir &dir, std::set<std::string> known) {
    std::vector<std::string> out;
    // The list lies in the directory it describes: the shell creates it before ls runs, so it
    // shows up in its own output and is skipped below. With -A, names that begin with a dot are
    // seen too.
    std::string list = dir / ".list";
    std::system(("ls -A '" + dir.path() + "' > '" + list + "'").c_str());
    std::istringstream names(read_text(list));
    for (std::string name; std::getline(names, name);)
        if (name != ".list" && !known.count(name)) out.push_back(name);
    return out;
}

TEST(ReplaceFile, WritesThePartsWithTheGivenModeAndOwner) {
    TempDir dir;
    write_text(dir / "f", "old\n");
    struct stat like {};
    like.st_mode = S_IFREG | 0640;
    like.st_uid = getuid();
    like.st_gid = 12;
    // HostError is true when it holds an error, so EXPECT_FALSE means success. The empty middle
    // part adds nothing and must not end the writing early.
    EXPECT_FALSE(replace_file(dir / "f", {"new\n", "", "tail"}, like));
    EXPECT_EQ(read_text(dir / "f"), "new\ntail");
    struct stat st;
    ASSERT_EQ(stat((dir / "f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Another user may not be allowed to give a file to group 12, so the group is checked for root
    // alone, while the replacement must succeed for both.
    if (getuid() == 0) {
        EXPECT_EQ(st.st_gid, 12u);
    }
    EXPECT_TRUE(strays(dir, {"f"}).empty());
}

TEST(ReplaceFile, FailureNamesThePathAndReasonAndLeavesNothing) {
    TempDir dir;
    struct stat like {};
    like.st_mode = S_IFREG | 0644;
    HostError e = replace_file(dir / "missing-dir/f", {"x"}, like);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.message(), "cannot write " + (dir / "missing-dir/f"));
    // The reason repeats the path before the system's text, and err keeps the bare number for
    // callers that branch on it.
    EXPECT_EQ(e.reason(), (dir / "missing-dir/f") + ": No such file or directory");
    EXPECT_EQ(e.err(), ENOENT);
    EXPECT_TRUE(strays(dir, {}).empty());
}

TEST(AppendLine, EndsAnUnterminatedLineAndCreatesWithMode0644) {
    TempDir dir;
    struct Case { bool exists; std::string before, after; } cases[] = {
        {true, "a\n", "a\nnew\n"},
        {true, "a", "a\nnew\n"},  // never glued to the last line
        {true, "", "new\n"},
        {false, "", "new\n"},
    };
    // Under this mask a plain create asking for 0644 would end as 0600 (0644 & ~077), so the check
    // below shows that the mode is set in spite of the mask. The mask belongs to the whole process
    // and is put back after the loop.
    mode_t old_mask = umask(077);
    for (const Case &c : cases) {
        std::string path = dir / "services";
        // The cases share one path, so the file of the case before has to go first; for the first
        // case the call fails harmlessly.
        unlink(path.c_str());
        if (c.exists) write_text(path, c.before);
        EXPECT_FALSE(append_line(path, "new\n"));
        EXPECT_EQ(read_text(path), c.after) << '"' << c.before << '"';
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        if (!c.exists) {
            EXPECT_EQ(st.st_mode & 07777, 0644u);
        }
    }
    umask(old_mask);
}

TEST(KeepCopy, KeepsTheOldContentAcrossAReplacement) {
    TempDir dir;
    write_text(dir / "passwd", "root:x:0:0::/root:/bin/sh\n");
    // A stale copy is already there, so keep_copy must replace it rather than refuse or append.
    write_text(dir / "passwd.old", "stale\n");
    struct stat st;
    ASSERT_EQ(stat((dir / "passwd").c_str(), &st), 0);
    std::string before = read_text(dir / "passwd");
    EXPECT_FALSE(keep_copy(dir / "passwd", dir / "passwd.old", before, st));
    // The copy is made before the replacement, so the old content stays available under one name
    // or the other throughout. The same st gives both files the original's mode and owner.
    EXPECT_FALSE(replace_file(dir / "passwd", {"qiv:*:1000:1000::/opt/qiv:/bin/csh\n", before}, st));
    EXPECT_EQ(read_text(dir / "passwd.old"), before);
    EXPECT_TRUE(strays(dir, {"passwd", "passwd.old"}).empty());
}

TEST(ReadFile, AbsentFileIsENOENT) {
    TempDir dir;
    std::string content;
    struct stat st;
    HostError e = read_file(dir / "none", content, st);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.err(), ENOENT);
    EXPECT_EQ(e.message(), "cannot read " + (dir / "none"));
}

}  // namespace
}  // namespace qiv
