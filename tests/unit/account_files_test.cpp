// Additions to account files, on copies in a scratch directory: where each
// line goes, what is staged beside it, and what a failure says.
#include "accounts/account_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>

#include "temp_dir.h"

namespace qiv {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

// Account files in a scratch directory of their own for one test. With shadows false neither
// shadow file is created, which is how NoShadowFilesNoShadowEntries gets a system without them.
struct Files {
    TempDir dir;
    AccountFiles paths;
    Files(bool shadows) {
        paths = {dir / "passwd", dir / "shadow", dir / "group", dir / "gshadow", dir / "services"};
        write_text(paths.passwd, "root:x:0:0:root:/root:/bin/bash\n");
        // The lone "+" is the NIS entry, last in the file, so a group placed before it can be told
        // from one placed after.
        write_text(paths.group, "root:x:0:\n+\n");
        write_text(paths.services, "ssh\t22/tcp");  // unterminated on purpose
        if (shadows) {
            write_text(paths.shadow, "root:*:19000:0:99999:7:::\n");
            write_text(paths.gshadow, "root:*::\n");
        }
    }
};

// Whole days since the epoch, the unit of the shadow file's last-change field.
std::string days() { return std::to_string(std::time(nullptr) / 86400); }

TEST(AccountFiles, UserGoesFirstWithStagedCopiesAndLockedShadow) {
    Files f(true);
    // A HostError tests true when it holds a failure, so ASSERT_FALSE demands success here and
    // below.
    ASSERT_FALSE(make_user(f.paths, "qiv", 1001, 1002, "/opt/qiv"));
    std::string line = "qiv:*:1001:1002:Vantorel:/opt/qiv:/bin/csh\n";
    EXPECT_EQ(read_text(f.paths.passwd), line + "root:x:0:0:root:/root:/bin/bash\n");
    EXPECT_EQ(read_text(f.paths.passwd + ".add"), line);
    // .add holds just the new line, .old the file as it was before the change.
    EXPECT_EQ(read_text(f.paths.passwd + ".old"), "root:x:0:0:root:/root:/bin/bash\n");
    EXPECT_EQ(read_text(f.paths.shadow),
              "qiv:*:" + days() + ":0:99999:7:::\nroot:*:19000:0:99999:7:::\n");
}

TEST(AccountFiles, GroupFirstOrAfterTheNisEntry) {
    for (bool last : {false, true}) {
        Files f(true);
        ASSERT_FALSE(make_group(f.paths, "qivg", 1002, last));
        EXPECT_EQ(read_text(f.paths.group), last ? "root:x:0:\n+\nqivg::1002:\n" : "qivg::1002:\nroot:x:0:\n+\n");
        // The staged .add copy goes with placing the line first; a group put after the NIS entry
        // leaves none.
        EXPECT_EQ(access((f.paths.group + ".add").c_str(), F_OK) == 0, !last);
        // The same text is wanted for both placements: the gshadow entry goes first either way.
        EXPECT_EQ(read_text(f.paths.gshadow), "qivg:*::\nroot:*::\n");
    }
}

TEST(AccountFiles, NoShadowFilesNoShadowEntries) {
    Files f(false);
    ASSERT_FALSE(make_user(f.paths, "qiv", 1001, 1002, "/opt/qiv"));
    ASSERT_FALSE(make_group(f.paths, "qivg", 1002, false));
    EXPECT_NE(access(f.paths.shadow.c_str(), F_OK), 0);
    EXPECT_NE(access(f.paths.gshadow.c_str(), F_OK), 0);
}

TEST(AccountFiles, ServiceLineEndsTheFile) {
    Files f(true);
    ASSERT_FALSE(add_service(f.paths, 7410));
    // The ssh line had no newline, so one must be put in before the new line, or the two would run
    // together.
    EXPECT_EQ(read_text(f.paths.services), "ssh\t22/tcp\nqivrendermanager\t7410/tcp\t\t# QIV rendermanager\n");
}

TEST(AccountFiles, RemovalTakesOutExactlyWhatWasAdded) {
    Files f(true);
    std::string passwd = read_text(f.paths.passwd), shadow = read_text(f.paths.shadow);
    std::string group = read_text(f.paths.group), gshadow = read_text(f.paths.gshadow);
    ASSERT_FALSE(make_group(f.paths, "qivg", 1002, false));
    ASSERT_FALSE(make_user(f.paths, "qiv", 1001, 1002, "/opt/qiv"));
    // Another tool's line after ours, and a look-alike of our services line.
    write_text(f.paths.services, "ssh\t22/tcp\nqivrendermanager\t7411/tcp\n");
    // Two lines now share the service name, and just the port tells 7410 from 7411.
    ASSERT_FALSE(add_service(f.paths, 7410));
    // "qivx" begins with "qiv", so a removal matching by prefix would take this line too.
    write_text(f.paths.passwd, read_text(f.paths.passwd) + "qivx:x:1003:1003::/:/bin/sh\n");
    bool found = false;
    ASSERT_FALSE(remove_user(f.paths, "qiv", found));
    EXPECT_TRUE(found);
    ASSERT_FALSE(remove_group(f.paths, "qivg", found));
    EXPECT_TRUE(found);
    ASSERT_FALSE(remove_service(f.paths, 7410, found));
    EXPECT_TRUE(found);
    EXPECT_EQ(read_text(f.paths.passwd), passwd + "qivx:x:1003:1003::/:/bin/sh\n");
    EXPECT_EQ(read_text(f.paths.shadow), shadow);
    EXPECT_EQ(read_text(f.paths.group), group);
    EXPECT_EQ(read_text(f.paths.gshadow), gshadow);
    EXPECT_EQ(read_text(f.paths.services), "ssh\t22/tcp\nqivrendermanager\t7411/tcp\n");
    // Twice is harmless: nothing found, nothing rewritten.
    ASSERT_FALSE(remove_user(f.paths, "qiv", found));
    // found was still true from the removals above, so the call itself must have cleared it.
    EXPECT_FALSE(found);
    ASSERT_FALSE(remove_service(f.paths, 7410, found));
    EXPECT_FALSE(found);
}

TEST(AccountFiles, FailureNamesTheFileThatCouldNotBeWritten) {
    Files f(true);
    // The directory does not exist, so the staged copy cannot be created in it.
    f.paths.passwd = f.dir / "no-dir/passwd";
    HostError e = make_user(f.paths, "qiv", 1001, 1002, "/opt/qiv");
    ASSERT_TRUE(e);
    // An absent file reads as empty, so the first write is what fails.
    EXPECT_EQ(e.message(), "cannot write " + f.paths.passwd + ".add");
    // The message says what was being done; the reason gives the path and the system's error text.
    EXPECT_EQ(e.reason(), f.paths.passwd + ".add: No such file or directory");
}

}  // namespace
}  // namespace qiv
