// A path's parent, last name and names on the way: one table of the paths
// the walks and the crash-safe writes meet.
#include "common/path_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qiv {
namespace {

using Names = std::vector<std::string>;

TEST(PathParts, ParentLastAndNames) {
    struct Case {
        std::string path, parent, last, directory;
        Names split, names;
    } cases[] = {
        {"/etc/passwd", "/etc", "passwd", "/etc", {"", "etc", "passwd"}, {"etc", "passwd"}},
        {"/opt", "/", "opt", "/", {"", "opt"}, {"opt"}},
        {"/", "/", "", "/", {"", ""}, {}},
        {"a/b/c", "a/b", "c", "a/b", {"a", "b", "c"}, {"a", "b", "c"}},
        {"name", "", "name", ".", {"name"}, {"name"}},
        {"", "", "", ".", {""}, {}},
        {"/a//b/", "/a//b", "", "/a//b", {"", "a", "", "b", ""}, {"a", "b"}},
        {"../x", "..", "x", "..", {"..", "x"}, {"..", "x"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(parent_part(c.path), c.parent) << c.path;
        EXPECT_EQ(last_part(c.path), c.last) << c.path;
        EXPECT_EQ(directory_of(c.path), c.directory) << c.path;
        EXPECT_EQ(split_path(c.path), c.split) << c.path;
        EXPECT_EQ(path_names(c.path), c.names) << c.path;
    }
}

// A part is a whole name between slashes, never a piece of one.
TEST(PathParts, HasPart) {
    struct Case {
        const char *path;
        bool dotdot;
    } cases[] = {
        {"..", true},      {"a/../b", true},  {"a/b/..", true}, {"../x", true},  {"/..", true},
        {"a/..b", false},  {"a..", false},    {"a/.../b", false}, {"", false},   {"a/./b", false},
    };
    for (const Case &c : cases) EXPECT_EQ(has_part(c.path, ".."), c.dotdot) << c.path;
}

// Parent after parent climbs to "/" and stays there, as ".." does at the top.
TEST(PathParts, ParentsEndAtTheRoot) {
    std::string path = "/usr/local/lib";
    Names seen;
    for (int i = 0; i < 4; ++i) seen.push_back(path = std::string(parent_part(path)));
    EXPECT_EQ(seen, (Names{"/usr/local", "/usr", "/", "/"}));
}

}  // namespace
}  // namespace qiv
