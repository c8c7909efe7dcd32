// The backup area: the links a run keeps of what it is about to overwrite,
// how far keeping and dropping them is, and the order they go in.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tcl.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "deletion_order.h"
#include "state/backup_area.h"
#include "state/tree_snapshot.h"
#include "shell/command_table.h"
#include "temp_dir.h"

namespace qiv {
namespace {

using test::TempDir;
using test::write_text;

struct stat status(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The names in a directory in the order it lists them.
std::vector<std::string> listing(const std::string &path) {
    std::vector<std::string> out;
    if (DIR *d = opendir(path.c_str())) {
        while (const dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

// The progress calls a step made, in order.
struct Calls {
    std::vector<std::pair<size_t, size_t>> seen;
    BackupProgress callback() {
        return [this](size_t done, size_t total) { seen.push_back({done, total}); };
    }
    // done went 1, 2, ... count, each of total.
    void expect_each(size_t count, size_t total) const {
        ASSERT_EQ(seen.size(), count);
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(seen[i], std::make_pair(i + 1, total)) << i;
    }
};

class BackupArea : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the backup area is root's: needs root";
        top = dir / "top";
        area = top + "/" + kRecordDirName + "/" + kBackupDirName;
        for (const char *d : {"", "/a", "/b", "/b/c", "/d"}) ASSERT_EQ(mkdir((top + d).c_str(), 0755), 0) << d;
        for (const char *f : {"/f", "/a/x", "/a/y", "/b/c/z"}) write_text(top + f, f);
        ASSERT_EQ(symlink("f", (top + "/l").c_str()), 0);
    }
    TempDir dir;
    std::string top, area;
};

TEST_F(BackupArea, TakeLinksEachRegularFileOnceSayingHowFarItIs) {
    // Out of order, across directories, with what is not a regular file.
    std::vector<std::string> paths = {"b/c/z", "f", "a/y", "l", "missing", "a/x", "d", "gone/below"};
    size_t kept = 0;
    Calls calls;
    ASSERT_FALSE(back_up_files(top, paths, kept, calls.callback()));
    EXPECT_EQ(kept, 4u);
    calls.expect_each(paths.size(), paths.size());
    for (const char *f : {"/f", "/a/x", "/a/y", "/b/c/z"})
        EXPECT_EQ(status(area + f).st_ino, status(top + f).st_ino) << f;
    for (const char *skipped : {"/l", "/d", "/missing", "/gone"}) EXPECT_FALSE(exists(area + skipped)) << skipped;

    // A file replaced since keeps the copy taken first.
    ino_t first = status(top + "/a/x").st_ino;
    write_text(top + "/a/x.new", "new");
    ASSERT_EQ(rename((top + "/a/x.new").c_str(), (top + "/a/x").c_str()), 0);
    ASSERT_FALSE(back_up_files(top, {"a/x"}, kept));
    EXPECT_EQ(kept, 1u);
    EXPECT_EQ(status(area + "/a/x").st_ino, first);
}

TEST_F(BackupArea, TakeRefusesAPathOutsideTheTreeBeforeKeepingAnything) {
    size_t kept = 0;
    HostError e = back_up_files(top, {"a/x", "../top/f"}, kept);
    ASSERT_TRUE(e);
    EXPECT_NE(e.quoted().find("\"..\" component"), std::string::npos) << e.quoted();
    EXPECT_FALSE(exists(area + "/a/x"));
}

TEST_F(BackupArea, DropRemovesEveryEntryInInodeOrderSayingHowFarItIs) {
    // Kept out of name order, so that the inodes' order is neither the
    // names' nor its reverse.
    std::vector<std::string> names = {"q", "e", "z", "a", "k", "r"}, paths = {"f"};
    for (const std::string &name : names) {
        write_text(top + "/a/" + name, name);
        paths.push_back("a/" + name);
    }
    // z kept on its own first: the area's listing does not have the
    // inodes' order either.
    size_t kept = 0;
    ASSERT_FALSE(back_up_files(top, {"a/z"}, kept));
    ASSERT_FALSE(back_up_files(top, paths, kept));
    bool record_kept = false;
    write_text(top + "/" + kRecordDirName + "/manifest", "record");
    ASSERT_FALSE(keep_record(top, record_kept));
    ASSERT_TRUE(record_kept);
    std::vector<std::string> want = test::by_inode(area + "/a", names);
    ASSERT_NE(listing(area + "/a"), want) << "the area lists the files in the order of their inodes";

    Calls calls;
    auto deleted = test::deleted_during({area + "/a"}, [&] { ASSERT_FALSE(drop_backups(top, calls.callback())); });
    EXPECT_EQ(deleted[area + "/a"], want);
    // Each file, the directory a and the area itself.
    calls.expect_each(paths.size() + 2, paths.size() + 2);
    EXPECT_FALSE(exists(area));
    EXPECT_FALSE(exists(top + "/" + kRecordDirName + "/" + kKeptRecordName));
    EXPECT_TRUE(exists(top + "/a/q"));
    // Nothing left to drop is no error, and nothing to tell.
    Calls none;
    ASSERT_FALSE(drop_backups(top, none.callback()));
    EXPECT_TRUE(none.seen.empty());
}

// The commands themselves: -progress calls its script with DONE TOTAL, the
// first at once and then at most four times a second, so a step as quick as
// these calls it once.
TEST_F(BackupArea, ProgressScriptsOfTheCommands) {
    Tcl_FindExecutable(nullptr);
    Tcl_Interp *interp = Tcl_CreateInterp();
    ASSERT_EQ(CreateUICommands(interp), TCL_OK);
    auto eval = [&](const std::string &script) {
        int code = Tcl_EvalEx(interp, script.c_str(), -1, TCL_EVAL_GLOBAL);
        return std::to_string(code) + " " + Tcl_GetStringResult(interp);
    };
    Tcl_SetVar(interp, "top", top.c_str(), TCL_GLOBAL_ONLY);
    eval("proc told {done total} { lappend ::told [list $done $total] }");
    EXPECT_EQ(eval("::qiv::backup take $top {f a/x a/y b/c/z l} -progress told; set told"), "0 {1 5}");
    // The four files, their directories a, b and b/c, and the area.
    EXPECT_EQ(eval("set told {}; ::qiv::backup drop $top -progress told; set told"), "0 {1 8}");
    EXPECT_FALSE(exists(area));
    struct Case {
        const char *script, *answer;
    } cases[] = {
        {"::qiv::backup take $top {f} -bogus told", "1 bad option \"-bogus\": must be -progress or -identity"},
        {"::qiv::backup take $top {f} -progress", "1 wrong # args"},
        {"::qiv::backup take $top {f} -progress told x", "1 wrong # args"},
        {"::qiv::backup drop $top -progress", "1 wrong # args"},
        {"::qiv::backup drop $top -bogus told", "1 bad option \"-bogus\": must be -progress or -identity"},
        {"::qiv::backup drop $top -identity {1 x}", "1 bad identity \"1 x\": it must be {dev ino ?uid gid?}"},
        {"::qiv::backup keeprecord $top -progress told", "1 bad option \"-progress\": must be -identity"},
        {"::qiv::backup restore $top f link 0644 0:0", "1 a link needs its text"},
        {"::qiv::backup restore $top f file 0644 0:0 -bogus 1", "1 bad option \"-bogus\": must be -identity"},
        {"::qiv::backup drop $top", "0 "},
    };
    for (const Case &c : cases) EXPECT_EQ(eval(c.script), c.answer) << c.script;
    Tcl_DeleteInterp(interp);
}

}  // namespace
}  // namespace qiv
