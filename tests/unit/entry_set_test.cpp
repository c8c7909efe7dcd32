// Entry sets: sorted lookup however entries are put, the comparison of two
// sets, the directories above entries, the entry lines of a record read
// back whatever a path holds (in pieces too, the plain ones as Tcl would
// split and merge them), a walk into a set in path order that takes known
// sums unread, and what a set of 200,000 entries costs.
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

#include "state/content_sum.h"
#include "state/entry_lines.h"
#include "state/entry_set.h"
#include "state/entry_words.h"
#include "state/member_collection.h"
#include "state/sha256.h"
#include "state/tree_snapshot.h"
#include "shell/command_table.h"
#include "temp_dir.h"

namespace qiv {
namespace {

using Paths = std::vector<std::string>;

// Two sums with the shape of a SHA-256 digest, 64 lower-case hex digits, that differ from each
// other.
const std::string kSumA(64, 'a');
const std::string kSumB(64, 'b');

// An entry whose owner, device and inode are fixed, so that two rows differ just in what a test
// asks for.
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

// Rows go in one by one in the order given, so of two with the same path the later stays.
EntrySet set_of(const std::vector<EntryRow> &rows) {
    EntrySet set;
    for (const EntryRow &r : rows) set.put(r);
    return set;
}

// The entry lines call Tcl's list routines through its stub table, which
// an interpreter sets up.
void tcl_ready() {
    // Set up once, however many tests ask for it; the interpreter is kept for the rest of the run.
    static bool ready = [] {
        Tcl_FindExecutable(nullptr);
        return CreateUICommands(Tcl_CreateInterp()) == TCL_OK;
    }();
    ASSERT_TRUE(ready);
}

TEST(EntrySet, LookupIsSortedWhateverTheOrderOfPuts) {
    std::vector<std::string> names;
    for (int i = 0; i < 500; ++i) names.push_back("d" + std::to_string(i % 7) + "/f" + std::to_string(i));
    // "-" and "." sort before "/", so d1-x and d1.x belong between d1 and d1/f1. An order that
    // kept a directory next to its entries would fail here.
    names.push_back("d1");
    names.push_back("d1-x");
    names.push_back("d1.x");
    std::vector<std::string> shuffled = names;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    EntrySet set;
    // Some in order, a few at a time, and many at once, with lookups between.
    for (size_t i = 0; i < shuffled.size(); ++i) {
        set.put(row(shuffled[i], EntryType::file, i));
        // Every 97th put is followed by a lookup, so the set is asked while it is partly filled,
        // and then goes on growing.
        if (i % 97 == 0) {
            EXPECT_TRUE(set.contains(shuffled[i]));
        }
    }
    std::sort(names.begin(), names.end());
    // The wanted order is std::string's, byte by byte.
    EXPECT_EQ(set.paths(), names);
    EntryRow got;
    ASSERT_TRUE(set.find("d1.x", got));
    EXPECT_EQ(got.tree.sum, kSumA);
    // Neither the entry d1 nor the entries below it answer for "d1/": a lookup needs the exact
    // path.
    EXPECT_FALSE(set.find("d1/", got));

    // The last put of a path wins, whether it waits to be sorted or not.
    set.put(row("d1", EntryType::dir, 0, ""));
    // zz is put twice with no lookup between, while d1 replaces an entry the set has already
    // sorted.
    set.put(row("zz", EntryType::file, 1, "one"));
    set.put(row("zz", EntryType::file, 2, "two"));
    ASSERT_TRUE(set.find("zz", got));
    EXPECT_EQ(got.tree.sum, "two");
    ASSERT_TRUE(set.find("d1", got));
    EXPECT_EQ(got.tree.type, EntryType::dir);
    // Just zz is new; the second d1 took the place of the first, so 503 names have become 504
    // entries.
    EXPECT_EQ(set.size(), names.size() + 1);

    // Erasing a path the set does not hold is no error: two of the three go, from 504 to 502.
    set.erase({"d1", "zz", "absent"});
    EXPECT_EQ(set.size(), names.size() - 1);
    EXPECT_FALSE(set.contains("d1"));
    // d1 was the one directory, so the count by type has to follow the erase.
    EXPECT_EQ(set.count(EntryType::dir), 0u);
}

TEST(EntrySet, FieldsComeBackAsTheyWentIn) {
    EntryRow link = row("l", EntryType::link, 0, "../target");
    EntryRow upper = row("u", EntryType::file, 1, std::string(64, 'A'));  // not as sha256 gives it: kept as text
    EntryRow old = row("o");
    // An entry with neither change time nor inode: both flags must come back false, not as zeros
    // that look like values.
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
    // paths takes two filters: nullopt lets every type through, and the pointer keeps entries
    // whose from is "before".
    EXPECT_EQ(set.paths(std::nullopt, &old.from), Paths{"o"});
    EXPECT_EQ(set.paths(EntryType::link), Paths{"l"});
}

TEST(EntrySet, CompareSortsEveryPathIntoOneList) {
    auto dir = [](const std::string &p, int64_t ctime = 100) { return row(p, EntryType::dir, 0, "", 0755, ctime); };
    // This row and chown differ from their rows in a by mode or owner alone, content being the
    // same, which makes them meta and not changed.
    EntryRow chmod = row("chmod");
    chmod.tree.mode = 0600;
    EntryRow chown = row("chown");
    chown.tree.uid = 0;
    // a is the earlier state and b the later: a path in a alone is missing, one in b alone is
    // added. Most paths are named for what happens to them.
    EntrySet a = set_of({row("gone"), dir("d"), dir("gonedir"), row("same"), row("size"), row("sum"),
                         row("type"), row("chmod"), row("chown"), row("late"), row("newsum")});
    // late and lateadd have change time 500 where the others have 100, which the case "older"
    // uses. newsum loses its sum, and that counts as changed.
    EntrySet b = set_of({dir("d"), row("same"), row("size", EntryType::file, 2), row("sum", EntryType::file, 1, kSumB),
                         row("type", EntryType::link, 1, kSumA), chmod, chown, row("new"), dir("newdir"),
                         row("late", EntryType::file, 1, kSumB, 0644, 500), row("lateadd", EntryType::file, 1, kSumA, 0644, 500),
                         row("newsum", EntryType::file, 1, "")});
    // Each case sets, in order, a change-time limit, whether directories are left out, paths to
    // skip, and whether same is filled. With the limit 500, late and lateadd, changed at exactly
    // 500, drop out of every list. In "skip", nowhere is in neither set and has no effect.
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
    // The case "all" differs from "same unasked" in this option alone: the other lists agree, and
    // same stays empty unless asked for.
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
    // The set holds no entry for a, a/b or x.y; they count as present because entries lie below
    // them.
    EntrySet set = set_of({row("a/b/c"), row("a-b"), row("top"), row("x.y/z")});
    // a-b sorts between a and a/b/c, so looking just at the entry next after a would miss what
    // lies below it. a/bc and x share leading letters with a path but do not end at a slash.
    // Answers keep the order asked: x.y before top.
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
    // A copy, so that tagging and merging start from the same entries and neither sees the other's
    // changes.
    EntrySet retagged = into;
    // b takes the tag but keeps its own size of 5, and c, which retagged does not hold, is not
    // added.
    retagged.tags_from(from);
    EntryRow got;
    ASSERT_TRUE(retagged.find("b", got));
    EXPECT_EQ(got.from, "run:1");
    EXPECT_EQ(got.tree.size, 5u);
    EXPECT_FALSE(retagged.contains("c"));
    // Merging replaces the whole entry, so the size of b goes from 5 to 1, and c is added.
    into.merge_from(from);
    EXPECT_EQ(into.paths(), (Paths{"a", "b", "c"}));
    ASSERT_TRUE(into.find("b", got));
    EXPECT_EQ(got.tree.size, 1u);
}

// Every field of every entry, one line each, for comparing sets.
std::string dump(const EntrySet &set) {
    // "-" marks an absent change time or inode, which a printed 0 would hide. The mode comes out
    // in decimal: 0644 reads 420.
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

// Reads text as read_entry_lines does, fed to a reader in pieces of size
// bytes; the dump of the set, the other lines and the problem, in one.
std::string read_in_pieces(const std::string &text, size_t size) {
    EntrySet set;
    std::string other;
    EntryLineReader reader(set, &other);
    bool ok = true;
    // substr stops at the end of the text, so the last piece may be shorter. The first piece
    // refused ends the loop, and the reader's problem is the answer.
    for (size_t at = 0; ok && at < text.size(); at += size) ok = reader.feed(std::string_view(text).substr(at, size));
    // finish deals with what is left after the last piece, such as a final line without a newline.
    ok = ok && reader.finish();
    return ok ? dump(set) + "--\n" + other : reader.problem();
}

// The same read whole, and in pieces of every size that matters.
std::string read_whole(const std::string &text) {
    // One more than the length, so the text goes in as a single piece.
    std::string whole = read_in_pieces(text, text.size() + 1);
    EntrySet set;
    std::string other, problem;
    // read_entry_lines must agree with the reader in its set, its other lines and the wording of
    // its problem.
    bool ok = read_entry_lines(text, set, &other, problem);
    EXPECT_EQ(ok ? dump(set) + "--\n" + other : problem, whole) << text;
    // Small pieces put cuts inside words, braces and escapes, and between a line and its newline.
    for (size_t size : {1, 2, 3, 7, 64})
        EXPECT_EQ(read_in_pieces(text, size), whole) << "pieces of " << size << ": " << text;
    return whole;
}

TEST(EntryLines, EveryPathComesBack) {
    tcl_ready();
    EntrySet set;
    // Each path but the first has something that list quoting or line splitting could trip over:
    // unbalanced braces, a backslash at the end, newlines, bytes that are not UTF-8.
    const char *paths[] = {"plain", "with space", "{", "}", "a{b", "a}b", "{braced}", "new\nline", "{new\nline}",
                           "back\\slash", "trailing\\", "\xff\xfe not utf-8", "tab\there", "[cmd]", "$var",
                           "\"quoted\"", "#hash", ";semi", "\xc3\xa9t\xc3\xa9"};
    for (const char *path : paths) {
        EntryRow r = row(path);
        // The tag repeats the path, so the last word of the line needs the same quoting as the
        // second.
        r.from = std::string("tag ") + path;
        set.put(r);
    }
    // A link's sum holds its target, so this word too may contain spaces, an open brace and a
    // newline.
    EntryRow link = row("link", EntryType::link, 0, "a target {with\nnewline");
    link.has_ctime = link.has_inode = false;
    set.put(link);
    // Lines that are not entries go to other. The braced answer runs over two lines and must not
    // be broken up.
    std::string text = "# a record\nformat 1\nanswer k {two\nlines}\n\n";
    append_entry_lines(set, text);
    text += "other last";

    // What is left once the entry lines are taken out, byte for byte and in order, with no newline
    // added at the end.
    EXPECT_EQ(read_whole(text), dump(set) + "--\n# a record\nformat 1\nanswer k {two\nlines}\n\nother last");
}

TEST(EntryLines, OlderLinesAndDamagedOnes) {
    tcl_ready();
    // An entry has 8 words, 11 with change time, device and inode, or 12 with a tag; 7 or 9 are
    // damaged, as is a device without an inode. Modes are octal, so 0999 is refused. The line
    // named is the one where the entry starts: 3 for the brace that never closes.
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
        std::string got = read_whole(c.text);
        // A problem is compared up to its colon, leaving out the detail; a good read up to the
        // "--" that ends the dump.
        EXPECT_EQ(got.substr(0, got.find(got.compare(0, 5, "line ") == 0 ? ":" : "--\n")), c.want) << c.text;
    }
}

// The words Tcl's own list routines split a line into, as an entry: what
// a plain line must read as without them.
std::string as_tcl_reads(const std::string &line) {
    int n = 0;
    const char **words = nullptr;
    if (Tcl_SplitList(nullptr, line.c_str(), &n, &words) != TCL_OK) return "damaged";
    std::vector<std::string_view> views(words, words + n);
    EntrySet set;
    EntryView entry;
    // The counts are those of the older and the full line forms. "entry" and the path are checked
    // here, and the n - 2 words after them go to read_entry_fields.
    bool ok = (n == 8 || n == 11 || n == 12) && views[0] == "entry" && read_entry_fields(n - 2, views.data() + 2, entry);
    if (ok) {
        entry.path = views[1];
        set.put(entry);
    }
    // Tcl_SplitList gives the pointers and their text as one block, so one free is enough. views
    // and entry point into it and are not used afterwards.
    Tcl_Free(reinterpret_cast<char *>(words));
    return ok ? dump(set) : "damaged";
}

TEST(EntryLines, PlainLinesReadAsTclSplitsThem) {
    tcl_ready();
    const std::string sum(64, 'e');
    // The table holds no answers: whatever Tcl makes of a line, a refusal included, is what the
    // reader must make of it. Numbers go through read_entry_fields on both sides, so the splitting
    // into words is what gets compared.
    const char *lines[] = {
        "entry a file 3 0644 0 0 SUM 5 1 2 core:1",
        "entry a  file 3 0644 0 0 SUM 5 1 2 core:1  ",
        "entry a file 3 0644 0 0 {} {} {} {} {}",
        "entry d dir 0 0755 0 0 {} 5 1 2 {}",
        "entry a file 3 0644 0 0 {}x 5 1 2 t",
        "entry a file 3 0644 0 0 x{} 5 1 2 t",
        "entry a file 3 0644 0 0 {{}} 5 1 2 t",
        "entry a\tb file 3 0644 0 0 SUM",
        "entry a	b file 3 0644 0 0 SUM",
        "entry a file 3 0644 0 0 SUM 5 1 2 core:1 more",
        "entry a file 3 0644 0 0",
        "entry [a] file 3 0644 0 0 $s;x 5 1 2 #t",
        "entry \xff\xfe file 3 0644 0 0 SUM",
        "entry a file -3 0644 0 0 SUM",
        "entry a file 3 0644 0 0 SUM -5 18446744073709551615 1 x",
        "entry a file 3 0644 4294967296 0 SUM",
        "entry a \"file\" 3 0644 0 0 SUM",
    };
    for (std::string line : lines) {
        // SUM stands for a sum of full length, to keep the table readable.
        if (size_t at = line.find("SUM"); at != std::string::npos) line.replace(at, 3, sum);
        std::string want = as_tcl_reads(line), got = read_whole(line + "\n");
        // The two sides word a refusal differently, so the reader's problem is reduced to
        // "damaged" first.
        EXPECT_EQ(got.compare(0, 5, "line ") == 0 ? "damaged" : got.substr(0, got.find("--\n")), want) << line;
    }
}

// The line Tcl_Merge makes of an entry's words.
std::string as_tcl_merges(const EntryRow &r) {
    const TreeEntry &e = r.tree;
    // The 12 words in the order of a record line. An absent change time or inode becomes an empty
    // word, which Tcl_Merge writes as {}, so later words keep their places.
    std::string words[] = {"entry", e.path, type_name(e.type), std::to_string(e.size), mode_word(e.mode),
                           std::to_string(e.uid), std::to_string(e.gid), e.sum,
                           r.has_ctime ? std::to_string(e.ctime_ns) : "", r.has_inode ? std::to_string(e.dev) : "",
                           r.has_inode ? std::to_string(e.ino) : "", r.from};
    const char *texts[std::size(words)];
    // texts points into words, which must outlive the call to Tcl_Merge.
    for (size_t i = 0; i < std::size(words); ++i) texts[i] = words[i].c_str();
    char *merged = Tcl_Merge(static_cast<int>(std::size(words)), texts);
    std::string line = std::string(merged) + "\n";
    Tcl_Free(merged);
    return line;
}

TEST(EntryLines, LinesAreTheBytesTclMergeGives) {
    tcl_ready();
    std::vector<EntryRow> rows;
    // Every byte at the start, inside and alone, in each word that may hold it.
    for (int b = 1; b < 256; ++b) {
        std::string c(1, static_cast<char>(b));
        for (const std::string &word : {c, c + "x", "x" + c, "x" + c + "y"}) {
            // The words that can hold free text are the path, a link's target and the tag, so each
            // word is tried in those three.
            EntryRow path = row(word), link = row("l", EntryType::link, 0, word), tagged = row("t");
            tagged.from = word;
            rows.insert(rows.end(), {path, link, tagged});
        }
    }
    EntryRow old = row("old", EntryType::file, 0, "");
    old.has_ctime = old.has_inode = false;
    // The largest value in each number and the lowest change time, so that none is narrowed or
    // loses its sign on the way.
    EntryRow big = row("big", EntryType::file, UINT64_MAX, std::string(64, 'f'), 07777, INT64_MIN);
    big.tree.uid = big.tree.gid = UINT32_MAX;
    big.tree.dev = big.tree.ino = UINT64_MAX;
    rows.insert(rows.end(), {old, big, row("dir", EntryType::dir, 0, "", 0755)});
    for (const EntryRow &r : rows) {
        EntrySet one = set_of({r});
        std::string line;
        append_entry_lines(one, line);
        // Byte for byte, quoting style included, and the test stops at the first row that differs.
        ASSERT_EQ(line, as_tcl_merges(r));
        // The line is then read back: it must give the same entry and leave nothing among the
        // other lines.
        EXPECT_EQ(read_in_pieces(line, line.size()), dump(one) + "--\n") << line;
    }
}

TEST(EntryWords, NumbersAndModes) {
    // Whether each word is accepted as an unsigned number, a signed one and a mode. Length counts
    // besides value: 20 digits pass as unsigned and 21 do not, though both spell 1. A mode ends at
    // 07777 and is refused at six digits, so 000644 fails.
    struct Case { const char *word; bool decimal, is_signed, mode; } cases[] = {
        {"0", true, true, true},
        {"644", true, true, true},
        {"07777", true, true, true},
        {"10000", true, true, false},
        {"000644", true, true, false},
        {"8", true, true, false},
        {"", false, false, false},
        {"-", false, false, false},
        {"+1", false, false, false},
        {"1a", false, false, false},
        {" 1", false, false, false},
        {"-1", false, true, false},
        {"9223372036854775807", true, true, false},
        {"9223372036854775808", true, false, false},
        {"-9223372036854775808", false, true, false},
        {"-9223372036854775809", false, false, false},
        {"18446744073709551615", true, false, false},
        {"18446744073709551616", false, false, false},
        {"00000000000000000001", true, false, false},
        {"000000000000000000001", false, false, false},
    };
    for (const Case &c : cases) {
        uint64_t u = 0;
        int64_t i = 0;
        mode_t m = 0;
        EXPECT_EQ(read_decimal(c.word, u), c.decimal) << c.word;
        EXPECT_EQ(read_signed(c.word, i), c.is_signed) << c.word;
        EXPECT_EQ(read_mode(c.word, m), c.mode) << c.word;
        // Values are compared only for accepted words. The C functions are looser: strtoull would
        // take "-1" and wrap it, which read_decimal refuses.
        if (c.decimal) {
            EXPECT_EQ(u, std::strtoull(c.word, nullptr, 10)) << c.word;
        }
        if (c.is_signed) {
            EXPECT_EQ(i, std::strtoll(c.word, nullptr, 10)) << c.word;
        }
        if (c.mode) {
            EXPECT_EQ(m, std::strtoul(c.word, nullptr, 8)) << c.word;
        }
    }
}

TEST(MemberPath, ReportedLinesBecomeRelativePaths) {
    // A leading "./", trailing slashes and line ends are taken off. An absolute path or a ".."
    // component gives the empty string, while "..b" is an ordinary name.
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
    // The last three cannot be reached: l/f would go through a symbolic link, d/f/g through a
    // regular file, and none/f through a missing directory.
    struct Case { const char *rel; bool found; EntryType type; } cases[] = {
        {"d", true, EntryType::dir}, {"d/f", true, EntryType::file}, {"l", true, EntryType::link},
        {"l/f", false, EntryType::other}, {"d/f/g", false, EntryType::other}, {"none/f", false, EntryType::other},
    };
    for (const Case &c : cases) {
        TreeEntry e;
        // Starts out true, so for the absent paths the call itself has to clear it.
        bool found = true;
        size_t hashed = 0;
        // A path that is not there is no error: the call succeeds and found tells.
        EXPECT_FALSE(snapshot_entry_at(top, dir.path(), c.rel, e, found, {}, &hashed)) << c.rel;
        EXPECT_EQ(found, c.found) << c.rel;
        if (found) {
            EXPECT_EQ(e.type, c.type) << c.rel;
        }
        // Only a regular file has its content read; directories, links and absent paths leave the
        // count at 0.
        EXPECT_EQ(hashed, c.type == EntryType::file ? 1u : 0u) << c.rel;
    }
    close(top);
}

// The set a walk of top makes, knowing known (may be null); hashed: the
// files it read.
std::string sha256_of(const std::string &text) {
    Sha256 sum;
    sum.update(text.data(), text.size());
    return sum.finish();
}

EntrySet walked(const std::string &top, const EntrySet *known, size_t &hashed) {
    EntrySet set;
    WalkedSet target(set, known);
    EXPECT_FALSE(walk_tree(top, target, {}, &hashed));
    // Comes after the walk has handed over its last entry and before the set is used.
    target.finish();
    return set;
}

TEST(WalkedSet, InPathOrderKnownSumsTakenUnread) {
    test::TempDir dir;
    // Names that sort between a directory's own and its entries'.
    for (const char *d : {"a", "a.c", "b", "b/a", "b/a-", "\xc3\xa9"}) ASSERT_EQ(mkdir((dir / d).c_str(), 0755), 0);
    // Each file holds its own path as its text, so the sum wanted for it can be worked out from
    // the name.
    for (const char *f : {"a/x", "a-b", "a b", "a.c/y", "a0", "b/a/f", "b/a-/g", "b/a.h", "b!", "\xc3\xa9/z", "\xc3\xa9!"})
        test::write_text(dir / f, f);
    ASSERT_EQ(symlink("a", (dir / "a!").c_str()), 0);

    std::vector<TreeEntry> snapshot;
    ASSERT_FALSE(snapshot_tree(dir.path(), snapshot));
    Paths order;
    for (const TreeEntry &e : snapshot) order.push_back(e.path);
    Paths sorted = order;
    std::sort(sorted.begin(), sorted.end());
    // In byte order "a b", "a!", "a-b" and "a.c/y" come before "a/x", and "a0" after it, so the
    // walk cannot simply enter a directory as soon as it has listed it.
    EXPECT_EQ(order, sorted);
    // Six directories, eleven files and one link.
    EXPECT_EQ(order.size(), 18u);

    size_t hashed = 0;
    EntrySet first = walked(dir.path(), nullptr, hashed);
    EXPECT_EQ(first.paths(), sorted);
    // With nothing known, all eleven files have to be read.
    EXPECT_EQ(hashed, 11u);

    // Known: one file with a sum no file has, as the record would say it;
    // one whose change time is not the file's; one not known at all; one
    // that is not there; from tags on a file, a directory and a link.
    EntrySet known = first;
    // If this sum turns up in the second walk, it can only have come from known: the file was not
    // read.
    const std::string unread(64, 'c');
    EntryRow r;
    ASSERT_TRUE(known.find("a0", r));
    r.tree.sum = unread;
    r.from = "core:1";
    known.put(r);
    // Its change time not the file's, its sum an older record's SHA-256:
    // summed that way again, to compare.
    ASSERT_TRUE(known.find("a-b", r));
    // One nanosecond is enough of a difference for the file to be read again.
    r.tree.ctime_ns -= 1;
    r.tree.sum = sha256_of("a-b");
    r.from = "core:2";
    known.put(r);
    // A second made-up sum, of 32 digits, the length of an XXH3-128 one: known sums of either kind
    // are taken over.
    const std::string unread_short(32, 'd');
    ASSERT_TRUE(known.find("a.c/y", r));
    r.tree.sum = unread_short;
    known.put(r);
    for (const char *p : {"a", "a!"}) {
        ASSERT_TRUE(known.find(p, r));
        r.from = "core:1";
        known.put(r);
    }
    known.erase({"b!"});
    // Known but not on the disk, so it must not appear in the new set.
    known.put(row("b/a/gone"));

    EntrySet again = walked(dir.path(), &known, hashed);
    // a-b, whose time differs, and b!, which is not known; the other nine are taken over unread.
    // hashed came in as 11, so the walk sets the count afresh and does not add to it.
    EXPECT_EQ(hashed, 2u);
    EXPECT_EQ(again.paths(), sorted);
    // An empty sum in the table means the one from the first walk. The tags stay on a-b, which was
    // read again, and on the directory and the link, which have no content to read.
    struct Want { const char *path, *from; std::string sum; } wants[] = {
        {"a0", "core:1", unread}, {"a-b", "core:2", sha256_of("a-b")}, {"a.c/y", "", unread_short},
        {"a", "core:1", ""}, {"a!", "core:1", ""}, {"b!", "", ""}, {"b/a/f", "", ""},
    };
    for (const Want &w : wants) {
        EntryRow got, was;
        ASSERT_TRUE(again.find(w.path, got)) << w.path;
        ASSERT_TRUE(first.find(w.path, was)) << w.path;
        EXPECT_EQ(got.from, w.from) << w.path;
        EXPECT_EQ(got.tree.sum, w.sum.empty() ? was.tree.sum : w.sum) << w.path;
    }
    // The new sums are XXH3-128's.
    ASSERT_TRUE(again.find("b/a/f", r));
    EXPECT_EQ(r.tree.sum, xxh128_hex("b/a/f", 5));
}

TEST(GrowingBlock, KeepsItsElementsAsItGrowsAndShrinksAcrossWhereItIsMapped) {
    GrowingBlock<uint64_t> block;
    const uint64_t mapped = 200000;  // far past a block on the heap
    for (uint64_t i = 0; i < mapped; ++i) block.push_back(i * 3);
    // Copied while the block is large, to show that cutting down the original leaves the copy
    // alone.
    GrowingBlock<uint64_t> copy = block;
    block.truncate(10);
    block.shrink_to_fit();  // back on the heap
    // From 0, 3, 6, 9 ... 27 the insert makes 0, 3, 7, 6, 9 ... and the erase then drops the 0,
    // which leaves ten elements again.
    block.insert(block.begin() + 2, 7);
    block.erase(block.begin(), block.begin() + 1);
    EXPECT_EQ(std::vector<uint64_t>(block.begin(), block.end()), (std::vector<uint64_t>{3, 7, 6, 9, 12, 15, 18, 21, 24, 27}));
    ASSERT_EQ(copy.size(), mapped);
    // Gathered into one flag, so a fault gives one failure and not up to 200,000.
    bool same = true;
    for (uint64_t i = 0; i < mapped; ++i) same = same && copy[i] == i * 3;
    EXPECT_TRUE(same);
    // Appends the ten elements of the small block, the last of them 27, to the large one.
    copy.append(block.data(), block.size());
    EXPECT_EQ(copy.back(), 27u);
    GrowingBlock<uint64_t> moved = std::move(copy);
    EXPECT_EQ(moved.size(), mapped + 10);
    // The block moved from must be left empty, not just in some valid state.
    EXPECT_TRUE(copy.empty());
}

size_t heap_in_use() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;  // large blocks are mapped apart
}

TEST(EntrySet, TwoHundredThousandEntriesCostAboutAHundredBytesAndTheirPaths) {
    const size_t count = 200000, path_length = 30;
    // Taken before the set exists, so the difference below is what the set and its entries added.
    size_t before = heap_in_use();
    {
        EntrySet set;
        char path[64];
        // 7919 has no factor in common with 200,000, so each directory number comes up once, in
        // scattered order: 0, 7919, 15838 and so on.
        for (size_t i = 0; i < count; ++i) {
            // Not in order: the set sorts.
            std::snprintf(path, sizeof path, "dir%06zu/file-%015zu", (i * 7919) % count, i);
            // 3 + 6 for the directory, 1 for the slash, 5 + 15 for the file name: 30 bytes, which
            // the limits below count on.
            ASSERT_EQ(std::string(path).size(), path_length);
            EntryRow r = row(path);
            r.from = i % 2 ? "core:1" : "core:2";
            set.put(r);
        }
        // Gives up spare room left from growing, so the measure is of the entries themselves.
        set.shrink();
        ASSERT_EQ(set.size(), count);
        // Its large blocks are mapped apart, out of mallinfo's sight: what
        // the set says it holds, and whatever else it took of the heap (its
        // few tags counted twice).
        size_t used = heap_in_use() - before + set.bytes_held();
        double per_entry = static_cast<double>(used) / count;
        std::printf("entry set: %zu entries of %zu-byte paths take %.1f MB, %.1f bytes an entry (%zu held)\n", count,
                    path_length, used / 1048576.0, per_entry, set.bytes_held());
        // Puts the figure into the test report too, where it can be followed from run to run.
        RecordProperty("bytes_per_entry", static_cast<int>(per_entry));
        // 150 and the 30 of the path allow 180 bytes an entry. The limit on the total is the
        // tighter one: 30 MiB over 200,000 entries is about 157 bytes each.
        EXPECT_LT(per_entry, 150.0 + path_length);
        EXPECT_LT(used, size_t{30} << 20);
    }
}

}  // namespace
}  // namespace qiv
