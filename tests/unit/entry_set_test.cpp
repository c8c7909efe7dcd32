// Entry sets: sorted lookup however entries are put, the comparison of two
// sets, the directories above entries, the entry lines of a record read
// back whatever a path holds, and what a set of 200,000 entries costs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <tcl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "packages/entry_lines.h"
#include "packages/entry_set.h"
#include "packages/member_collection.h"
#include "packages/tree_snapshot.h"
#include "shell/command_table.h"
#include "temp_dir.h"

namespace qiv {
namespace {

using Paths = std::vector<std::string>;

const std::string kSumA(64, 'a');
const std::string kSumB(64, 'b');

EntryRow row(const std::string &path, EntryType type = EntryType::file, uint64_t size = 1,
             const std::string &sum = kSumA, mode_t mode = 0644, int64_t ctime = 100) {
    EntryRow r;
    r.tree.path = path;
    r.tree.type = type;
    r.tree.size = size;
    r.tree.sum = sum;
    r.tree.mode = mode;
    r.tree.uid = 1000;
    r.tree.gid = 100;
    r.tree.ctime_ns = ctime;
    r.tree.dev = 7;
    r.tree.ino = 9;
    return r;
}

EntrySet set_of(const std::vector<EntryRow> &rows) {
    EntrySet set;
    for (const EntryRow &r : rows) set.put(r);
    return set;
}

// The entry lines call Tcl's list routines through its stub table, which
// an interpreter sets up.
void tcl_ready() {
    static bool ready = [] {
        Tcl_FindExecutable(nullptr);
        return CreateUICommands(Tcl_CreateInterp()) == TCL_OK;
    }();
    ASSERT_TRUE(ready);
}

TEST(EntrySet, LookupIsSortedWhateverTheOrderOfPuts) {
    std::vector<std::string> names;
    for (int i = 0; i < 500; ++i) names.push_back("d" + std::to_string(i % 7) + "/f" + std::to_string(i));
    names.push_back("d1");
    names.push_back("d1-x");
    names.push_back("d1.x");
    std::vector<std::string> shuffled = names;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    EntrySet set;
    // Some in order, a few at a time, and many at once, with lookups between.
    for (size_t i = 0; i < shuffled.size(); ++i) {
        set.put(row(shuffled[i], EntryType::file, i));
        if (i % 97 == 0) {
            EXPECT_TRUE(set.contains(shuffled[i]));
        }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(set.paths(), names);
    EntryRow got;
    ASSERT_TRUE(set.find("d1.x", got));
    EXPECT_EQ(got.tree.sum, kSumA);
    EXPECT_FALSE(set.find("d1/", got));

    // The last put of a path wins, whether it waits to be sorted or not.
    set.put(row("d1", EntryType::dir, 0, ""));
    set.put(row("zz", EntryType::file, 1, "one"));
    set.put(row("zz", EntryType::file, 2, "two"));
    ASSERT_TRUE(set.find("zz", got));
    EXPECT_EQ(got.tree.sum, "two");
    ASSERT_TRUE(set.find("d1", got));
    EXPECT_EQ(got.tree.type, EntryType::dir);
    EXPECT_EQ(set.size(), names.size() + 1);

    set.erase({"d1", "zz", "absent"});
    EXPECT_EQ(set.size(), names.size() - 1);
    EXPECT_FALSE(set.contains("d1"));
    EXPECT_EQ(set.count(EntryType::dir), 0u);
}

TEST(EntrySet, FieldsComeBackAsTheyWentIn) {
    EntryRow link = row("l", EntryType::link, 0, "../target");
    EntryRow upper = row("u", EntryType::file, 1, std::string(64, 'A'));  // not as sha256 gives it: kept as text
    EntryRow old = row("o");
    old.has_ctime = old.has_inode = false;
    old.from = "before";
    EntrySet set = set_of({link, upper, old, row("f")});
    for (const EntryRow &want : {link, upper, old}) {
        EntryRow got;
        ASSERT_TRUE(set.find(want.tree.path, got));
        EXPECT_EQ(got.tree.sum, want.tree.sum);
        EXPECT_EQ(got.tree.type, want.tree.type);
        EXPECT_EQ(got.has_ctime, want.has_ctime);
        EXPECT_EQ(got.has_inode, want.has_inode);
        EXPECT_EQ(got.from, want.from);
    }
    EXPECT_EQ(set.paths(std::nullopt, &old.from), Paths{"o"});
    EXPECT_EQ(set.paths(EntryType::link), Paths{"l"});
}

TEST(EntrySet, CompareSortsEveryPathIntoOneList) {
    auto dir = [](const std::string &p, int64_t ctime = 100) { return row(p, EntryType::dir, 0, "", 0755, ctime); };
    EntryRow chmod = row("chmod");
    chmod.tree.mode = 0600;
    EntryRow chown = row("chown");
    chown.tree.uid = 0;
    EntrySet a = set_of({row("gone"), dir("d"), dir("gonedir"), row("same"), row("size"), row("sum"),
                         row("type"), row("chmod"), row("chown"), row("late"), row("newsum")});
    EntrySet b = set_of({dir("d"), row("same"), row("size", EntryType::file, 2), row("sum", EntryType::file, 1, kSumB),
                         row("type", EntryType::link, 1, kSumA), chmod, chown, row("new"), dir("newdir"),
                         row("late", EntryType::file, 1, kSumB, 0644, 500), row("lateadd", EntryType::file, 1, kSumA, 0644, 500),
                         row("newsum", EntryType::file, 1, "")});
    struct Case {
        const char *name;
        CompareOptions options;
        Paths missing, added, changed, meta, same;
    } cases[] = {
        {"all", {}, {"gone", "gonedir"}, {"lateadd", "new", "newdir"}, {"late", "newsum", "size", "sum", "type"},
         {"chmod", "chown"}, {"d", "same"}},
        {"older", {500, false, {}, true}, {"gone", "gonedir"}, {"new", "newdir"}, {"newsum", "size", "sum", "type"},
         {"chmod", "chown"}, {"d", "same"}},
        {"nodirs", {std::nullopt, true, {}, true}, {"gone"}, {"lateadd", "new"}, {"late", "newsum", "size", "sum", "type"},
         {"chmod", "chown"}, {"same"}},
        {"skip", {std::nullopt, false, {"sum", "new", "gone", "chown", "d", "nowhere"}, true}, {"gonedir"},
         {"lateadd", "newdir"}, {"late", "newsum", "size", "type"}, {"chmod"}, {"same"}},
        {"same unasked", {}, {"gone", "gonedir"}, {"lateadd", "new", "newdir"},
         {"late", "newsum", "size", "sum", "type"}, {"chmod", "chown"}, {}},
    };
    cases[0].options.want_same = true;
    for (const Case &c : cases) {
        Comparison got = compare_sets(a, b, c.options);
        EXPECT_EQ(got.missing, c.missing) << c.name;
        EXPECT_EQ(got.added, c.added) << c.name;
        EXPECT_EQ(got.changed, c.changed) << c.name;
        EXPECT_EQ(got.meta, c.meta) << c.name;
        EXPECT_EQ(got.same, c.same) << c.name;
    }
}

TEST(EntrySet, WithinKeepsEntriesAndTheDirectoriesAboveThem) {
    EntrySet set = set_of({row("a/b/c"), row("a-b"), row("top"), row("x.y/z")});
    struct Case { Paths asked, want; } cases[] = {
        {{"a", "a/b", "a/b/c", "a/b/c/d", "a/bc", "a-", "a-b"}, {"a", "a/b", "a/b/c", "a-b"}},
        {{"x", "x.y", "top", "to", "zzz"}, {"x.y", "top"}},
        {{}, {}},
    };
    for (const Case &c : cases) EXPECT_EQ(set.within(c.asked), c.want);
}

TEST(EntrySet, MergeReplacesAndSettagsOnlyRetags) {
    EntryRow tagged = row("b");
    tagged.from = "run:1";
    EntrySet into = set_of({row("a"), row("b", EntryType::file, 5)});
    EntrySet from = set_of({tagged, row("c")});
    EntrySet retagged = into;
    retagged.tags_from(from);
    EntryRow got;
    ASSERT_TRUE(retagged.find("b", got));
    EXPECT_EQ(got.from, "run:1");
    EXPECT_EQ(got.tree.size, 5u);
    EXPECT_FALSE(retagged.contains("c"));
    into.merge_from(from);
    EXPECT_EQ(into.paths(), (Paths{"a", "b", "c"}));
    ASSERT_TRUE(into.find("b", got));
    EXPECT_EQ(got.tree.size, 1u);
}

// Every field of every entry, one line each, for comparing sets.
std::string dump(const EntrySet &set) {
    std::string out;
    set.each([&out](const EntryRow &r) {
        const TreeEntry &e = r.tree;
        out += e.path + "|" + type_name(e.type) + "|" + std::to_string(e.size) + "|" + std::to_string(e.mode) + "|" +
               std::to_string(e.uid) + "|" + std::to_string(e.gid) + "|" + e.sum + "|" +
               (r.has_ctime ? std::to_string(e.ctime_ns) : "-") + "|" +
               (r.has_inode ? std::to_string(e.dev) + "," + std::to_string(e.ino) : "-") + "|" + r.from + "\n";
    });
    return out;
}

TEST(EntryLines, EveryPathComesBack) {
    tcl_ready();
    EntrySet set;
    const char *paths[] = {"plain", "with space", "{", "}", "a{b", "a}b", "{braced}", "new\nline", "{new\nline}",
                           "back\\slash", "trailing\\", "\xff\xfe not utf-8", "tab\there", "[cmd]", "$var",
                           "\"quoted\"", "#hash", ";semi", "\xc3\xa9t\xc3\xa9"};
    for (const char *path : paths) {
        EntryRow r = row(path);
        r.from = std::string("tag ") + path;
        set.put(r);
    }
    EntryRow link = row("link", EntryType::link, 0, "a target {with\nnewline");
    link.has_ctime = link.has_inode = false;
    set.put(link);
    std::string text = "# a record\nformat 1\nanswer k {two\nlines}\n\n";
    append_entry_lines(set, text);
    text += "other last";

    EntrySet back;
    std::string other, problem;
    ASSERT_TRUE(read_entry_lines(text, back, &other, problem)) << problem;
    EXPECT_EQ(dump(back), dump(set));
    EXPECT_EQ(other, "# a record\nformat 1\nanswer k {two\nlines}\n\nother last");
}

TEST(EntryLines, OlderLinesAndDamagedOnes) {
    tcl_ready();
    struct Case { const char *text; const char *want; } cases[] = {
        {"entry a file 3 0644 0 0 abc\n", "a|file|3|420|0|0|abc|-|-|\n"},
        {"entry a file 3 0644 0 0 abc 5 1 2\n", "a|file|3|420|0|0|abc|5|1,2|\n"},
        {"entry a file 3 0644 0 0 abc {} {} {} t\n", "a|file|3|420|0|0|abc|-|-|t\n"},
        {"entry {a\nb} dir 0 0755 0 0 {}\n", "a\nb|dir|0|493|0|0||-|-|\n"},
        {"x\nentry a file 3 0644 0 0\n", "line 2 is damaged"},
        {"entry a file 3 0644 0 0 abc 5\n", "line 1 is damaged"},
        {"entry a nil 3 0644 0 0 abc\n", "line 1 is damaged"},
        {"entry a file x 0644 0 0 abc\n", "line 1 is damaged"},
        {"entry a file 3 0999 0 0 abc\n", "line 1 is damaged"},
        {"entry a file 3 0644 0 0 abc 5 1 {}\n", "line 1 is damaged"},
        {"#\n\nentry {a file 3 0644 0 0 abc\nmore\n", "line 3 is damaged"},
        {"entry {a}x file 3 0644 0 0 abc\nentry b file 3 0644 0 0 abc\n", "line 1 is damaged"},
    };
    for (const Case &c : cases) {
        EntrySet set;
        std::string problem;
        bool ok = read_entry_lines(c.text, set, nullptr, problem);
        EXPECT_EQ(ok ? dump(set) : problem.substr(0, problem.find(':')), c.want) << c.text;
    }
}

TEST(MemberPath, ReportedLinesBecomeRelativePaths) {
    struct Case { const char *line, *want; } cases[] = {
        {"./a/b/\n", "a/b"}, {"a\r\n", "a"}, {"./", ""}, {"/etc/passwd", ""}, {"a/../b", ""}, {"..", ""},
        {"a/..b", "a/..b"}, {"dir//", "dir"}, {"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(member_path(c.line), c.want) << c.line;
}

TEST(SnapshotEntry, OneEntryAsTheWalkTakesIt) {
    test::TempDir dir;
    ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
    test::write_text(dir / "d/f", "x");
    ASSERT_EQ(symlink("d", (dir / "l").c_str()), 0);
    int top = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(top, 0);
    struct Case { const char *rel; bool found; EntryType type; } cases[] = {
        {"d", true, EntryType::dir}, {"d/f", true, EntryType::file}, {"l", true, EntryType::link},
        {"l/f", false, EntryType::other}, {"d/f/g", false, EntryType::other}, {"none/f", false, EntryType::other},
    };
    for (const Case &c : cases) {
        TreeEntry e;
        bool found = true;
        size_t hashed = 0;
        EXPECT_FALSE(snapshot_entry_at(top, dir.path(), c.rel, e, found, {}, &hashed)) << c.rel;
        EXPECT_EQ(found, c.found) << c.rel;
        if (found) {
            EXPECT_EQ(e.type, c.type) << c.rel;
        }
        EXPECT_EQ(hashed, c.type == EntryType::file ? 1u : 0u) << c.rel;
    }
    close(top);
}

size_t heap_in_use() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;  // large blocks are mapped apart
}

TEST(EntrySet, TwoHundredThousandEntriesCostAboutAHundredBytesAndTheirPaths) {
    const size_t count = 200000, path_length = 30;
    size_t before = heap_in_use();
    {
        EntrySet set;
        char path[64];
        for (size_t i = 0; i < count; ++i) {
            // Not in order: the set sorts.
            std::snprintf(path, sizeof path, "dir%06zu/file-%015zu", (i * 7919) % count, i);
            ASSERT_EQ(std::string(path).size(), path_length);
            EntryRow r = row(path);
            r.from = i % 2 ? "core:1" : "core:2";
            set.put(r);
        }
        set.shrink();
        ASSERT_EQ(set.size(), count);
        size_t used = heap_in_use() - before;
        double per_entry = static_cast<double>(used) / count;
        std::printf("entry set: %zu entries of %zu-byte paths take %.1f MB, %.1f bytes an entry (%zu held)\n", count,
                    path_length, used / 1048576.0, per_entry, set.bytes_held());
        RecordProperty("bytes_per_entry", static_cast<int>(per_entry));
        EXPECT_LT(per_entry, 150.0 + path_length);
        EXPECT_LT(used, size_t{30} << 20);
    }
}

}  // namespace
}  // namespace qiv
