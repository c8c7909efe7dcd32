// The installed tree: its snapshot, removal, single files in it and root's
// records, on scratch trees with links planted the way the tree's owner
// could plant them.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <cerrno>
#include <string>
#include <vector>

#include "state/record_file.h"
#include "state/content_sum.h"
#include "state/sha256.h"
#include "state/target_files.h"
#include "state/tree_removal.h"
#include "state/tree_snapshot.h"
#include "deletion_order.h"
#include "temp_dir.h"

namespace qiv {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

// Builds small trees on disk, runs the snapshot, removal, single-file and record functions on
// them, and checks both the answer and what is left. The helpers make entries with exact modes and
// look at them without following links. Snapshots also feed other tests: expected_entries turns
// one into the expectations that a removal checks against, so it has to be taken before the tree
// is changed. Tests with planted links keep a file outside the tree and read it again at the end.
// Checks that need foreign owners run as root only.
void make_dir(const std::string &path, mode_t mode = 0755) {
    ASSERT_EQ(mkdir(path.c_str(), mode), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;  // whatever the umask
}

// An existing file is rewritten in place and keeps its inode, which the removal tests rely on for
// "edited". A failed ASSERT ends this helper alone; the calling test goes on and is still marked
// as failed.
void make_file(const std::string &path, const std::string &text, mode_t mode = 0644) {
    write_text(path, text);
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void make_link(const std::string &text, const std::string &path) {
    ASSERT_EQ(symlink(text.c_str(), path.c_str()), 0) << path;
}

// lstat looks at the name itself, so a link counts as existing even when its target is gone.
bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The names in a directory, sorted: what a failed write may have left.
std::vector<std::string> names_in(const std::string &path) {
    std::vector<std::string> out;
    if (DIR *d = opendir(path.c_str())) {
        while (const dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
        closedir(d);
    }
    // readdir gives names in no fixed order, so they are sorted to be compared with a literal
    // list.
    std::sort(out.begin(), out.end());
    return out;
}

bool as_root() { return geteuid() == 0; }

std::string digest(const std::string &text) { return xxh128_hex(text.data(), text.size()); }

std::string sha256_digest(const std::string &text) {
    Sha256 sum;
    sum.update(text.data(), text.size());
    return sum.finish();
}

// ---- snapshot

TEST(TreeSnapshot, EveryEntrySortedWithoutTheRecordDirectory) {
    TempDir dir;
    std::string top = dir / "top";
    make_dir(top);
    make_file(top + "/a", "abc", 0640);
    make_file(top + "/empty", "");
    make_dir(top + "/d", 0750);
    make_file(top + "/d/f", "x\n", 04755);
    make_dir(top + "/d/.qivinstall");  // only the top-level one is root's
    make_link("../elsewhere", top + "/l");
    // A FIFO stands for what is neither file, directory nor link. It must be listed without being
    // opened for reading, which would block as long as nobody writes to it.
    ASSERT_EQ(mkfifo((top + "/p").c_str(), 0600), 0);
    make_dir(top + "/.qivinstall");
    make_file(top + "/.qivinstall/manifest", "m");

    std::vector<TreeEntry> entries;
    ASSERT_FALSE(snapshot_tree(top, entries));
    // The order is that of the whole path, so "d" comes right before what is in it. For a link,
    // sum holds the link's text instead of a digest, and its size is given as 0; directories and
    // the FIFO have an empty sum.
    struct Want { std::string path; EntryType type; uint64_t size; mode_t mode; std::string sum; } want[] = {
        {"a", EntryType::file, 3, 0640, digest("abc")},
        {"d", EntryType::dir, 0, 0750, ""},
        {"d/.qivinstall", EntryType::dir, 0, 0755, ""},
        {"d/f", EntryType::file, 2, 04755, digest("x\n")},
        {"empty", EntryType::file, 0, 0644, digest("")},
        {"l", EntryType::link, 0, 0777, "../elsewhere"},
        {"p", EntryType::other, 0, 0600, ""},
    };
    // The loop indexes want by the position in entries, so a different count has to end the test
    // here.
    ASSERT_EQ(entries.size(), std::size(want));
    for (size_t i = 0; i < entries.size(); ++i) {
        const TreeEntry &e = entries[i];
        EXPECT_EQ(e.path, want[i].path);
        EXPECT_STREQ(type_name(e.type), type_name(want[i].type)) << e.path;
        EXPECT_EQ(e.size, want[i].size) << e.path;
        EXPECT_EQ(e.mode, want[i].mode) << e.path;
        EXPECT_EQ(e.sum, want[i].sum) << e.path;
        EXPECT_EQ(e.uid, geteuid()) << e.path;
    }
}

TEST(TreeSnapshot, AFileIsSummedAsItsKnownEntryWas) {
    // An older record's SHA-256 sums: a file whose status changed is summed
    // that way again, so that the same content compares the same; a file
    // known with a new sum, or not known, gets XXH3-128. One whose status
    // is as known keeps the known sum, whichever it is, unread.
    TempDir dir;
    std::string top = dir / "top";
    make_dir(top);
    for (const char *name : {"old-touched", "old-same", "new-touched", "unknown"}) make_file(top + "/" + name, name);
    std::vector<TreeEntry> first;
    // This first pass knows nothing, so its sums are all XXH3-128; the loop below then rewrites
    // two of them to look like an older record.
    ASSERT_FALSE(snapshot_tree(top, first, {}));
    KnownEntries known;
    for (TreeEntry e : first) {
        if (e.path == "unknown") continue;
        // Just the sum is swapped. The rest of the entry stays as the snapshot saw it, so
        // "old-same" still matches the file on disk.
        if (e.path.compare(0, 4, "old-") == 0) e.sum = sha256_digest(e.path);
        known[e.path] = {e, true, true};
    }
    // A chmod changes the status but not the content, so the file has to be read again and must
    // still come out with an equal sum.
    ASSERT_EQ(chmod((top + "/old-touched").c_str(), 0600), 0);
    ASSERT_EQ(chmod((top + "/new-touched").c_str(), 0600), 0);
    SnapshotOptions options;
    options.known = &known;
    std::vector<TreeEntry> entries;
    size_t hashed = 0;
    ASSERT_FALSE(snapshot_tree(top, entries, options, &hashed));
    std::map<std::string, std::string> sums;
    for (const TreeEntry &e : entries) sums[e.path] = e.sum;
    EXPECT_EQ(sums["old-touched"], sha256_digest("old-touched"));
    EXPECT_EQ(sums["old-same"], sha256_digest("old-same"));
    EXPECT_EQ(sums["new-touched"], digest("new-touched"));
    EXPECT_EQ(sums["unknown"], digest("unknown"));
    // Read again were "old-touched", "new-touched" and "unknown"; "old-same" was not, which makes
    // 3 of 4.
    EXPECT_EQ(hashed, 3u);
}

TEST(TreeSnapshot, LinksToDirectoriesAreNotEntered) {
    TempDir dir;
    make_dir(dir / "top");
    make_dir(dir / "outside");
    make_file(dir / "outside/secret", "s");
    make_link(dir / "outside", dir / "top/sub");
    std::vector<TreeEntry> entries;
    ASSERT_FALSE(snapshot_tree(dir / "top", entries));
    // Had the link been entered, "sub/secret" would be a second entry.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, "sub");
    EXPECT_EQ(entries[0].type, EntryType::link);
}

TEST(TreeSnapshot, MissingTopIsENOENT) {
    TempDir dir;
    std::vector<TreeEntry> entries;
    HostError e = snapshot_tree(dir / "none", entries);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.err(), ENOENT);
    EXPECT_EQ(e.path(), dir / "none");
}

// ---- removal

TEST(TreeRemoval, DeepestFirstTopLastAndFullDirectoriesKept) {
    TempDir dir;
    std::string top = dir / "top";
    make_dir(top);
    make_dir(top + "/d");
    make_file(top + "/d/f", "f");
    make_file(top + "/e", "e");
    make_dir(top + "/full");
    make_file(top + "/full/admin-file", "kept");
    RemovalResult r;
    // The list is unsorted and names "e" twice. Worked through in reverse order of path it runs
    // missing/below, missing, full, e, d/f, d and last ".", so a directory's entries go before the
    // directory, and the second "e" is not reported again.
    ASSERT_FALSE(remove_tree_entries(top, {".", "d", "e", "d/f", "full", "missing", "missing/below", "e"}, r));
    EXPECT_EQ(r.removed, (std::vector<std::string>{"e", "d/f", "d"}));
    EXPECT_EQ(r.gone, (std::vector<std::string>{"missing/below", "missing"}));
    ASSERT_EQ(r.kept.size(), 2u);
    EXPECT_EQ(r.kept[0].path, "full");
    EXPECT_EQ(r.kept[0].reason, "not empty: 1 entry left");
    // The top is still tried after "full" was kept, and "full" is the one entry left in it.
    EXPECT_EQ(r.kept[1].path, ".");
    EXPECT_EQ(r.kept[1].reason, "not empty: 1 entry left");
    EXPECT_EQ(names_in(top), (std::vector<std::string>{"full"}));

    // Once the rest is gone, the top goes too; a second run finds it gone.
    ASSERT_FALSE(remove_tree_entries(top, {".", "full/admin-file", "full"}, r));
    EXPECT_EQ(r.removed, (std::vector<std::string>{"full/admin-file", "full", "."}));
    EXPECT_FALSE(exists(top));
    // The top itself no longer exists here. That is no error: each path is reported as gone, so an
    // interrupted removal can be run again.
    ASSERT_FALSE(remove_tree_entries(top, {".", "e"}, r));
    EXPECT_EQ(r.gone, (std::vector<std::string>{"e", "."}));
    EXPECT_TRUE(r.kept.empty());
}

TEST(TreeRemoval, PlantedLinksAreRemovedNeverFollowed) {
    TempDir dir;
    std::string top = dir / "top", outside = dir / "outside";
    make_dir(top);
    make_dir(outside);
    make_file(outside + "/file", "not ours");
    make_dir(top + "/a");
    // Two kinds of link: this one stands in the middle of a requested path, the next one is the
    // last name of a path. The first stops the removal, the second is itself the thing to remove.
    make_link(outside, top + "/a/sub");
    make_link(outside + "/file", top + "/to-file");

    RemovalResult r;
    ASSERT_FALSE(remove_tree_entries(top, {"a/sub/file", "to-file"}, r));
    ASSERT_EQ(r.kept.size(), 1u);
    EXPECT_EQ(r.kept[0].path, "a/sub/file");
    EXPECT_EQ(r.kept[0].reason, "a link on the way (a/sub)");
    EXPECT_EQ(r.removed, (std::vector<std::string>{"to-file"}));  // the link, not its file
    EXPECT_EQ(read_text(outside + "/file"), "not ours");

    // A top that is a link is refused whole: nothing in it is touched.
    make_dir(dir / "real");
    make_file(dir / "real/f", "f");
    make_link(dir / "real", dir / "via");
    // Unlike a link further down, which costs one path a place in kept, a link at the top is an
    // error of the whole call. Even "f", which is reachable through it, stays.
    HostError e = remove_tree_entries(dir / "via", {"f", "."}, r);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.quoted(), "cannot open directory \"" + (dir / "via") + "\": " + (dir / "via") + " is a symbolic link");
    EXPECT_TRUE(r.removed.empty());
    EXPECT_TRUE(exists(dir / "real/f"));
    EXPECT_TRUE(exists(dir / "via"));
}

TEST(TreeRemoval, PathsOutsideTheTreeAreRefused) {
    TempDir dir;
    make_dir(dir / "top");
    make_file(dir / "top/a", "a");
    make_file(dir / "victim", "v");
    // The paths are judged by their text. "a/../../victim" is refused although "a" is a file, and
    // "a//" because splitting it leaves empty names after "a".
    struct Case { std::string path, reason; } cases[] = {
        {"", "refused: an empty path"},
        {dir / "victim", "refused: not a relative path"},
        {"../victim", "refused: a \"..\" component in the path"},
        {"a/../../victim", "refused: a \"..\" component in the path"},
        {"./a", "refused: a \".\" component in the path"},
        {"a//", "refused: a \"\" component in the path"},
    };
    // With a missing top a well-formed path would be reported as gone; a refusal there as well
    // shows that the path is checked without regard to the tree.
    for (const char *top : {"top", "missing-top"}) {
        for (const Case &c : cases) {
            RemovalResult r;
            // A refused path is not a failure of the call: the error stays empty and the path
            // lands in kept with its reason.
            ASSERT_FALSE(remove_tree_entries(dir / top, {c.path}, r));
            ASSERT_EQ(r.kept.size(), 1u) << c.path;
            EXPECT_EQ(r.kept[0].path, c.path);
            EXPECT_EQ(r.kept[0].reason, c.reason);
            EXPECT_TRUE(r.removed.empty() && r.gone.empty()) << c.path;
        }
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"top", "victim"}));
    EXPECT_EQ(names_in(dir / "top"), (std::vector<std::string>{"a"}));
}

// The snapshot's entries of top as the expected entries of a removal.
KnownEntries expected_entries(const std::string &top) {
    std::vector<TreeEntry> entries;
    EXPECT_FALSE(snapshot_tree(top, entries));
    KnownEntries known;
    for (const TreeEntry &e : entries) known[e.path] = {e, true, true};
    return known;
}

TEST(TreeRemoval, ExpectedEntriesChangedMeanwhileAreKeptWithTheReason) {
    TempDir dir;
    std::string top = dir / "top";
    make_dir(top);
    for (const char *d : {"/d", "/swapped", "/linked"}) make_dir(top + d);
    for (const char *f : {"/same", "/edited", "/to-link", "/new-inode", "/d/f", "/swapped/f", "/linked/f"})
        make_file(top + f, "data");
    make_file(dir / "other-f", "not ours");
    // Taken before the changes below, so it holds the inodes and times of the tree as it was first
    // made.
    KnownEntries expect = expected_entries(top);
    usleep(20000);  // every change below lands in a later ctime tick

    make_file(top + "/edited", "DATA");  // same size, same inode, new ctime
    ASSERT_EQ(unlink((top + "/to-link").c_str()), 0);
    make_link("same", top + "/to-link");
    // The new file is made while the old one still exists, so the two can't share an inode number.
    // Content, size and mode are equal, which leaves the inode to give the swap away.
    make_file(top + "/new-inode.tmp", "data");
    ASSERT_EQ(rename((top + "/new-inode.tmp").c_str(), (top + "/new-inode").c_str()), 0);
    // Directories the tree's owner swapped: for another one, for a link.
    ASSERT_EQ(rename((top + "/swapped").c_str(), (dir / "was-swapped").c_str()), 0);
    // The old directory lives on under another name, so its inode number is not free to be given
    // to this one.
    make_dir(top + "/swapped");
    make_file(top + "/swapped/f", "not ours");
    ASSERT_EQ(rename((top + "/linked").c_str(), (dir / "was-linked").c_str()), 0);
    // Now "linked/f" leads to the scratch directory's own "f", put there by the next line. A
    // removal that followed the link would delete that file.
    make_link(dir.path(), top + "/linked");
    ASSERT_EQ(rename((dir / "other-f").c_str(), (dir / "f").c_str()), 0);

    RemovalResult r;
    std::vector<std::string> paths = {"same", "edited", "to-link", "new-inode", "d", "d/f",
                                      "swapped", "swapped/f", "linked", "linked/f", "unrecorded"};
    // Made after the snapshot, so it has no expected entry. It is removed all the same: the
    // expectations guard the paths they name and are no list of what may go.
    make_file(top + "/unrecorded", "u");
    RemovalChecks checks;
    checks.expect = &expect;
    ASSERT_FALSE(remove_tree_entries(top, paths, r, checks));
    // Removing "d/f" changes the times of "d", yet "d" must still count as the recorded directory.
    EXPECT_EQ(r.removed, (std::vector<std::string>{"unrecorded", "same", "d/f", "d"}));
    // In reverse order of path, like removed. "swapped" and "linked" are kept for being replaced,
    // a reason that goes before "not empty".
    struct Kept { std::string path, reason; } want[] = {
        {"to-link", "replaced by a link"},
        {"swapped/f", "another directory on the way (swapped)"},
        {"swapped", "replaced by another directory"},
        {"new-inode", "replaced since it was recorded"},
        {"linked/f", "a link on the way (linked)"},
        {"linked", "replaced by a link"},
        {"edited", "changed since it was recorded"},
    };
    ASSERT_EQ(r.kept.size(), std::size(want));
    for (size_t i = 0; i < r.kept.size(); ++i) {
        EXPECT_EQ(r.kept[i].path, want[i].path);
        EXPECT_EQ(r.kept[i].reason, want[i].reason) << want[i].path;
    }
    EXPECT_EQ(read_text(top + "/swapped/f"), "not ours");
    EXPECT_EQ(read_text(dir / "f"), "not ours");
}

TEST(TreeRemoval, AnotherDirectoryThanTheRecordedOneIsRefusedWhole) {
    TempDir dir;
    make_dir(dir / "top");
    make_file(dir / "top/f", "f");
    struct stat st;
    ASSERT_EQ(stat((dir / "top").c_str(), &st), 0);
    RemovalChecks checks;
    // One added to the inode number makes the real directory look like a different one, without
    // having to swap it.
    checks.identity = std::pair<uint64_t, uint64_t>(st.st_dev, st.st_ino + 1);
    RemovalResult r;
    HostError e = remove_tree_entries(dir / "top", {"f", "."}, r, checks);
    ASSERT_TRUE(e);
    EXPECT_NE(e.quoted().find("is not the directory recorded"), std::string::npos) << e.quoted();
    EXPECT_TRUE(exists(dir / "top/f"));
    // With the true pair the same call goes through, so the refusal above came from the identity
    // and nothing else.
    checks.identity = std::pair<uint64_t, uint64_t>(st.st_dev, st.st_ino);
    ASSERT_FALSE(remove_tree_entries(dir / "top", {"f", "."}, r, checks));
    EXPECT_EQ(r.removed, (std::vector<std::string>{"f", "."}));
}

TEST(TreeRemoval, EachDirectorysEntriesGoInTheOrderOfTheirInodes) {
    // The inodes as the expected entries have them, or as the directory
    // lists them when there are none.
    for (bool with_expect : {true, false}) {
        SCOPED_TRACE(with_expect ? "expected entries" : "no expected entries");
        TempDir dir;
        std::string top = dir / "top";
        make_dir(top);
        make_dir(top + "/d");
        // Made out of name order, so that the inodes' order is neither the
        // names' nor its reverse.
        std::vector<std::string> in_top = {"m", "d", "b", "x", "c"}, in_d = {"q", "e", "z", "a", "k", "r"};
        for (const std::string &name : in_top)
            if (name != "d") make_file(top + "/" + name, name);
        for (const std::string &name : in_d) make_file(top + "/d/" + name, name);
        std::vector<std::string> want_top = test::by_inode(top, in_top), want_d = test::by_inode(top + "/d", in_d);
        std::vector<std::string> names_down = in_d;
        std::sort(names_down.begin(), names_down.end(), std::greater<std::string>());
        // If the inodes happened to fall in reverse order of name, a removal by name would pass as
        // well and the test would prove nothing, so it stops here.
        ASSERT_NE(want_d, names_down) << "the inodes came in reverse order of name";

        std::vector<std::string> paths;
        for (const std::string &name : in_top) paths.push_back(name);
        for (const std::string &name : in_d) paths.push_back("d/" + name);
        std::sort(paths.begin(), paths.end(), std::greater<std::string>());  // as an uninstall gives them
        KnownEntries expect = expected_entries(top);
        RemovalChecks checks;
        if (with_expect) checks.expect = &expect;
        RemovalResult r;
        // deleted_during gives, for each directory, the order in which its names went. An ASSERT
        // inside the lambda returns from the lambda alone.
        auto deleted = test::deleted_during({top, top + "/d"}, [&] {
            ASSERT_FALSE(remove_tree_entries(top, paths, r, checks));
        });
        EXPECT_EQ(deleted[top], want_top);
        EXPECT_EQ(deleted[top + "/d"], want_d);
        // The answer is in reverse order of path all the same.
        EXPECT_EQ(r.removed, paths);
        EXPECT_TRUE(r.kept.empty() && r.gone.empty());
        EXPECT_TRUE(names_in(top).empty());
    }
}

// ---- single files

TEST(TargetFiles, WriteKeepsModeAndOwnerAndLeavesNoTemporaryFile) {
    TempDir dir;
    std::string top = dir / "top";
    make_dir(top);
    make_dir(top + "/etc");
    make_file(top + "/etc/conf", "old\n", 0640);
    // Four different ids tell the file's owner from its directory's in the cases below. Without
    // root they can't be set, and the checks then compare equal ids.
    if (as_root()) {
        ASSERT_EQ(chown((top + "/etc/conf").c_str(), 1234, 5678), 0);
        ASSERT_EQ(chown((top + "/etc").c_str(), 4321, 8765), 0);
    }
    struct stat file, parent;
    ASSERT_EQ(lstat((top + "/etc/conf").c_str(), &file), 0);
    ASSERT_EQ(lstat((top + "/etc").c_str(), &parent), 0);

    // The cases run in order on one tree: the third rewrites the file that the first has already
    // replaced. Its 02750 also shows that the mode outlasts the change of owner, as a chown can
    // clear the setgid bit.
    struct Case { std::string rel; WriteLook look; mode_t mode; uid_t uid; gid_t gid; } cases[] = {
        {"etc/conf", {}, 0640, file.st_uid, file.st_gid},      // as the file was
        {"etc/new", {}, 0644, parent.st_uid, parent.st_gid},   // as its directory
        {"etc/conf", {02750, std::pair(file.st_uid, parent.st_gid)}, 02750, file.st_uid, parent.st_gid},
    };
    for (const Case &c : cases) {
        ASSERT_FALSE(write_target_file(top, c.rel, "new\n", c.look)) << c.rel;
        TargetFile f;
        ASSERT_FALSE(read_target_file(top, c.rel, f));
        EXPECT_EQ(f.bytes, "new\n");
        EXPECT_EQ(f.mode, c.mode) << c.rel;
        EXPECT_EQ(f.uid, c.uid) << c.rel;
        EXPECT_EQ(f.gid, c.gid) << c.rel;
    }
    EXPECT_EQ(names_in(top + "/etc"), (std::vector<std::string>{"conf", "new"}));
}

// Writes beyond a small file-size limit fail with EFBIG (also for root).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process. It is ignored before the limit drops, so that a
        // write beyond it returns EFBIG instead, and the destructor undoes the two in reverse
        // order.
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit now = old_;
        // Lowering the soft limit alone lets the destructor raise it again without privilege.
        now.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &now);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_ {};
    sighandler_t old_handler_;
};

TEST(TargetFiles, FailedWriteKeepsTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    make_dir(dir / "top");
    make_file(dir / "top/conf", "old\n");
    // Declared outside the block so that the limit, which holds for the whole process, is lifted
    // before anything is checked or reported.
    HostError e;
    {
        FileSizeLimit limit(4096);
        // Twice the limit: the first 4096 bytes still fit, so the failure comes when the temporary
        // file is already partly written.
        e = write_target_file(dir / "top", "conf", std::string(8192, 'x'), {});
    }
    ASSERT_TRUE(e);
    EXPECT_EQ(e.err(), EFBIG);
    EXPECT_EQ(read_text(dir / "top/conf"), "old\n");
    EXPECT_EQ(names_in(dir / "top"), (std::vector<std::string>{"conf"}));
}

TEST(TargetFiles, LinksAndOtherThingsAreRefused) {
    TempDir dir;
    std::string top = dir / "top", outside = dir / "outside";
    make_dir(top);
    make_dir(outside);
    make_file(outside + "/conf", "not ours");
    make_link(outside + "/conf", top + "/conf");
    make_link(outside, top + "/etc");
    make_dir(top + "/d");
    make_file(top + "/big", "");
    // One byte more than is allowed. truncate extends the file without writing data, so the size
    // costs no disk space.
    ASSERT_EQ(truncate((top + "/big").c_str(), static_cast<off_t>(kMaxTargetFileSize) + 1), 0);
    // writes tells whether a write must be refused for the same reason as the read. It is false
    // for "none", where a missing file is no obstacle to a write, and that case leaves the final
    // listing of top unchanged.
    struct Case { std::string rel; int err; std::string why; bool writes; } cases[] = {
        {"conf", ELOOP, "it is a link", true},
        {"etc/conf", ELOOP, "a link on the way (etc)", true},
        {"d", EISDIR, "it is not a regular file", true},
        {"../outside/conf", EINVAL, "a \"..\" component in the path", true},
        {"none", ENOENT, "No such file or directory", false},
        {"big", EFBIG, "it is larger than 16 MiB", false},
    };
    for (const Case &c : cases) {
        TargetFile f;
        HostError e = read_target_file(top, c.rel, f);
        ASSERT_TRUE(e) << c.rel;
        EXPECT_EQ(e.err(), c.err) << c.rel;
        EXPECT_EQ(e.quoted(), "cannot read \"" + top + "/" + c.rel + "\": " + c.why);
        if (!c.writes) continue;
        e = write_target_file(top, c.rel, "planted", {});
        ASSERT_TRUE(e) << c.rel;
        EXPECT_EQ(e.quoted(), "cannot write \"" + top + "/" + c.rel + "\": " + c.why);
    }
    EXPECT_EQ(read_text(outside + "/conf"), "not ours");
    // The listing catches a temporary file that a write might have put behind the link "etc".
    EXPECT_EQ(names_in(outside), (std::vector<std::string>{"conf"}));
    EXPECT_EQ(names_in(top), (std::vector<std::string>{"big", "conf", "d", "etc"}));
}

// ---- root's records

class RecordFile : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test's body from running.
        if (!as_root()) GTEST_SKIP() << "records are root's: needs root";
    }
};

TEST_F(RecordFile, WriteMakesRootsDirectoryReadAndRemove) {
    TempDir dir;
    make_dir(dir / "top", 0777);  // the directory above may belong to anyone
    ASSERT_EQ(chown((dir / "top").c_str(), 1234, 1234), 0);
    std::string record = dir / "top/.qivinstall/manifest";
    // This mask would cut a new directory to 0700 and a new file to 0600, so the 0755 and 0644
    // expected below have to be set explicitly.
    mode_t old_mask = umask(077);
    ASSERT_FALSE(write_record(record, "line 1\nline 2\n"));
    // The second write finds the directory and the record in place and must replace the content,
    // not add to it.
    ASSERT_FALSE(write_record(record, "line 3\n"));
    umask(old_mask);
    struct stat st;
    ASSERT_EQ(lstat((dir / "top/.qivinstall").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
    ASSERT_EQ(lstat(record.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(names_in(dir / "top/.qivinstall"), (std::vector<std::string>{"manifest"}));

    std::string data;
    ASSERT_FALSE(read_record(record, data));
    EXPECT_EQ(data, "line 3\n");

    make_file(dir / "top/.qivinstall/other", "o");
    // With true the record's directory is removed as well, provided that nothing is left in it:
    // "other" keeps it here, and the next call, which takes "other", removes both.
    ASSERT_FALSE(remove_record(record, true));  // the directory stays: not empty
    EXPECT_EQ(names_in(dir / "top/.qivinstall"), (std::vector<std::string>{"other"}));
    ASSERT_FALSE(remove_record(dir / "top/.qivinstall/other", true));
    EXPECT_FALSE(exists(dir / "top/.qivinstall"));
    // By now the directory is missing too, not just the record.
    ASSERT_FALSE(remove_record(record, true));  // absent is fine

    HostError e = read_record(record, data);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.err(), ENOENT);
}

// Moves path to moved and puts a link to it in its place.
bool moved_behind_link(const std::string &path, const std::string &moved) {
    // The link leads to the genuine thing, still root's and with its content intact, so the link
    // itself is the one ground for refusing it. symlink runs only after the rename has freed the
    // name.
    return rename(path.c_str(), moved.c_str()) == 0 && symlink(moved.c_str(), path.c_str()) == 0;
}

TEST_F(RecordFile, RecordsAnyoneElseCouldHaveTouchedAreRefused) {
    TempDir dir;
    // Each case changes a genuine record (or its directory) in scratch.
    struct Case {
        const char *what;
        // A plain function pointer takes lambdas without captures, so each is handed the paths it
        // works on; it returns false if the change could not be made.
        bool (*plant)(const std::string &recdir, const std::string &record, const std::string &scratch);
        bool about_dir;  // the reason names the directory, else the record
        std::string why;
        // True for the three directory cases, where a write has to be refused too. A bad record in
        // a good directory stops the read but not a new write.
        bool write_refused;
    } cases[] = {
        {"directory not root's", [](auto &d, auto &, auto &) { return chown(d.c_str(), 1234, 0) == 0; },
         true, " is not root's", true},
        {"directory world-writable", [](auto &d, auto &, auto &) { return chmod(d.c_str(), 01777) == 0; },
         true, " is writable by others than root", true},
        {"directory a link", [](auto &d, auto &, auto &s) { return moved_behind_link(d, s + "/real"); },
         true, " is a link", true},
        {"record a link", [](auto &, auto &r, auto &s) { return moved_behind_link(r, s + "/real"); },
         false, " is a link", false},
        {"record with 2 links", [](auto &, auto &r, auto &s) { return link(r.c_str(), (s + "/2").c_str()) == 0; },
         false, " has 2 links", false},
        {"record not root's", [](auto &, auto &r, auto &) { return chown(r.c_str(), 1234, 0) == 0; },
         false, " is not root's", false},
        {"record group-writable", [](auto &, auto &r, auto &) { return chmod(r.c_str(), 0664) == 0; },
         false, " is writable by others than root", false},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Each case has its own directory, so a record spoiled by one case can't affect the next.
        std::string scratch = dir / std::to_string(++n);
        make_dir(scratch);
        std::string recdir = scratch + "/.qivinstall", record = recdir + "/manifest";
        ASSERT_FALSE(write_record(record, "genuine"));
        ASSERT_TRUE(c.plant(recdir, record, scratch)) << c.what;

        std::string data;
        HostError e = read_record(record, data);
        ASSERT_TRUE(e) << c.what;
        std::string named = c.about_dir ? recdir : record;
        // The message opens with the record that was asked for, and the reason then names what is
        // wrong, be it that record or its directory.
        EXPECT_EQ(e.quoted(), "cannot read record \"" + record + "\": " + named + c.why);
        e = write_record(record, "forged");
        EXPECT_EQ(static_cast<bool>(e), c.write_refused) << c.what;
    }
}

TEST_F(RecordFile, FailedWriteKeepsTheOldRecord) {
    TempDir dir;
    std::string record = dir / "rec/journal";
    // "rec" does not exist yet: the first write makes the directory as well as the record.
    ASSERT_FALSE(write_record(record, "old"));
    HostError e;
    {
        FileSizeLimit limit(4096);
        e = write_record(record, std::string(8192, 'x'));
    }
    ASSERT_TRUE(e);
    EXPECT_EQ(e.err(), EFBIG);
    std::string data;
    ASSERT_FALSE(read_record(record, data));
    EXPECT_EQ(data, "old");
    // The part of the 8192 bytes that was written went to a temporary file, which must be gone
    // from beside the record.
    EXPECT_EQ(names_in(dir / "rec"), (std::vector<std::string>{"journal"}));
}

}  // namespace
}  // namespace qiv
