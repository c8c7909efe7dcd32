// The installation directory: made, or refused when someone else made it
// between the plan and the making.
#include "accounts/install_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace qiv {
namespace {

TEST(InstallDirectory, MadeWithItsParentsAndOwners) {
    test::TempDir tmp;
    std::string path = tmp / "a/b/qiv";
    ASSERT_FALSE(make_directory(path, path, static_cast<int>(getuid()), static_cast<int>(getgid()), true));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST(InstallDirectory, OneThatAppearedSinceThePlanIsRefusedNotTakenOver) {
    test::TempDir tmp;
    std::string path = tmp / "qiv";
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    HostError e = make_directory(path, path, static_cast<int>(getuid()), static_cast<int>(getgid()), true);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.err(), EEXIST);
    EXPECT_NE(e.quoted().find("made by someone else"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);  // untouched
    // Found there by the plan: used as it is.
    EXPECT_FALSE(make_directory(path, path, static_cast<int>(getuid()), static_cast<int>(getgid()), false));
}

}  // namespace
}  // namespace qiv
