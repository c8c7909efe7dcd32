// A directory's entries' status taken by the walk and a helper thread
// together: each entry's status is the one fstatat gives, whoever took it,
// and a walk that stops early or nests never waits for ever nor reads
// freed slots (the sanitizer build checks the latter).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "state/entry_status.h"
#include "temp_dir.h"

namespace qiv {
namespace {

using test::TempDir;
using test::write_text;

// A directory of files, links and directories, and names that are not in it.
std::vector<std::string> fill_directory(const std::string &dir, size_t count) {
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        std::string name = "e" + std::to_string(i);
        std::string path = dir + "/" + name;
        switch (i % 4) {
        case 0: write_text(path, std::string(i % 97, 'x')); break;
        case 1: EXPECT_EQ(symlink("elsewhere", path.c_str()), 0); break;
        case 2: EXPECT_EQ(mkdir(path.c_str(), 0750), 0); break;
        case 3: break;  // absent
        }
        names.push_back(name);
    }
    return names;
}

// Each entry's status as fstatat gives it: "ENOENT" or "ino mode size".
std::string direct(int dir, const std::string &name) {
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? "ENOENT" : "error";
    return std::to_string(st.st_ino) + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_size);
}

std::string shown(int err, const struct stat &st) {
    if (err) return err == ENOENT ? "ENOENT" : "error";
    return std::to_string(st.st_ino) + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_size);
}

TEST(EntryStatus, EachEntryAsFstatatGivesItWhoeverTookIt) {
    TempDir tmp;
    std::vector<std::string> names = fill_directory(tmp.path(), 4000);
    UniqueFd dir(open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir);
    // The helper wakes when it is scheduled: on a busy machine the walk may
    // take every entry itself now and then, so a few rounds.
    size_t before = EntryStatus::taken_by_helper();
    for (int round = 0; round < 20 && EntryStatus::taken_by_helper() == before; ++round) {
        EntryStatus status(dir.get(), names);
        EXPECT_TRUE(status.shared());
        for (size_t i = 0; i < names.size(); ++i) {
            struct stat st;
            int err = status.at(i, st);
            ASSERT_EQ(shown(err, st), direct(dir.get(), names[i])) << names[i];
        }
    }
    EXPECT_GT(EntryStatus::taken_by_helper(), before);
}

TEST(EntryStatus, FewEntriesNestedDirectoriesAndAnEarlyStop) {
    TempDir tmp;
    std::vector<std::string> many = fill_directory(tmp.path(), 3000);
    UniqueFd dir(open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir);
    std::vector<std::string> few(many.begin(), many.begin() + EntryStatus::kFewest - 1);
    {
        EntryStatus small(dir.get(), few);
        EXPECT_FALSE(small.shared());
        struct stat st;
        int err = small.at(2, st);
        EXPECT_EQ(shown(err, st), direct(dir.get(), few[2]));
    }
    {
        // The walk goes into a directory while the helper is on the one
        // above: that one goes alone, and both give the right status.
        EntryStatus outer(dir.get(), many);
        EntryStatus inner(dir.get(), many);
        EXPECT_TRUE(outer.shared());
        EXPECT_FALSE(inner.shared());
        for (size_t i : {size_t{0}, many.size() / 2, many.size() - 1}) {
            struct stat st;
            int err = inner.at(i, st);
            EXPECT_EQ(shown(err, st), direct(dir.get(), many[i]));
            err = outer.at(i, st);
            EXPECT_EQ(shown(err, st), direct(dir.get(), many[i]));
        }
    }
    for (int round = 0; round < 50; ++round) {
        // A walk that fails on its first entry: the helper may be anywhere.
        EntryStatus stopped(dir.get(), many);
        struct stat st;
        stopped.at(0, st);
    }
    EntryStatus after(dir.get(), many);
    EXPECT_TRUE(after.shared());  // the helper is free again
}

}  // namespace
}  // namespace qiv
