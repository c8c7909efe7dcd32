/*
 * Turns entries into Tcl list lines and back again. Writing lets Tcl_Merge do the quoting, so a
 * path with blanks, braces or newlines survives. Reading gathers lines of text until they split as
 * a list, checks the words of an entry line and puts the row into the set, while whatever is not
 * an entry passes through unchanged for the caller who wants it.
 */
#include "packages/entry_lines.h"

#include <tcl.h>

#include <cstring>
#include <iterator>

#include "packages/entry_words.h"

namespace qiv {

namespace {

bool read_id(const char *word, uint32_t &id) {
    uint64_t value = 0;
    if (!read_decimal(word, value) || value > UINT32_MAX) return false;
    id = static_cast<uint32_t>(value);
    return true;
}

// The words of a line, split as Tcl splits a list; false when they are not one.
class LineWords {
public:
    explicit LineWords(const std::string &line) {
        ok_ = Tcl_SplitList(nullptr, line.c_str(), &count_, &words_) == TCL_OK;
    }
    LineWords(const LineWords &) = delete;
    LineWords &operator=(const LineWords &) = delete;
    ~LineWords() {
        // Tcl_SplitList puts the pointers and the strings in one block, so one call frees both;
        // after a failed split there is nothing to free.
        if (ok_) Tcl_Free(reinterpret_cast<char *>(words_));
    }
    bool ok() const { return ok_; }
    int count() const { return count_; }
    const char *const *words() const { return words_; }

private:
    bool ok_ = false;
    int count_ = 0;
    const char **words_ = nullptr;
};

// A bare "entry" counts too, so that it is reported as damaged rather than passed on; "entryway"
// does not.
bool is_entry_line(const std::string &line) {
    return line.compare(0, 5, "entry") == 0 && (line.size() == 5 || line[5] == ' ' || line[5] == '\t');
}

}  // namespace

// Fills row as it checks, so after false the row may be partly written. The path is not among the
// fields: the caller sets it.
bool read_entry_fields(int n, const char *const *f, EntryRow &row) {
    TreeEntry &e = row.tree;
    uint32_t uid = 0, gid = 0;
    if (n < 6 || n == 8 || n > 10 || !read_type(f[0], e.type) || !read_decimal(f[1], e.size) ||
        !read_mode(f[2], e.mode) || !read_id(f[3], uid) || !read_id(f[4], gid))
        return false;
    e.uid = uid;
    e.gid = gid;
    e.sum = f[5];
    row.has_ctime = n >= 7 && f[6][0] != '\0';
    if (row.has_ctime && !read_signed(f[6], e.ctime_ns)) return false;
    row.has_inode = n >= 9 && f[7][0] != '\0' && f[8][0] != '\0';
    // Device and inode count only as a pair: both empty means unknown, one alone is damage.
    if (n >= 9 && !row.has_inode && (f[7][0] != '\0' || f[8][0] != '\0')) return false;
    if (row.has_inode && (!read_decimal(f[7], e.dev) || !read_decimal(f[8], e.ino))) return false;
    row.from = n == 10 ? f[9] : "";
    return true;
}

// Writes 12 words for every entry. A missing value becomes an empty word, {} in the list, which
// keeps the later words in their places and is read back as missing.
void append_entry_line(const EntryRow &row, std::string &out) {
    const TreeEntry &e = row.tree;
    std::string size = std::to_string(e.size), mode = mode_word(e.mode), uid = std::to_string(e.uid),
                gid = std::to_string(e.gid), ctime = row.has_ctime ? std::to_string(e.ctime_ns) : "",
                dev = row.has_inode ? std::to_string(e.dev) : "", ino = row.has_inode ? std::to_string(e.ino) : "";
    const char *words[] = {"entry",      e.path.c_str(), type_name(e.type), size.c_str(),
                           mode.c_str(), uid.c_str(),    gid.c_str(),       e.sum.c_str(),
                           ctime.c_str(), dev.c_str(),   ino.c_str(),       row.from.c_str()};
    char *line = Tcl_Merge(static_cast<int>(std::size(words)), words);
    out += line;
    out += '\n';
    Tcl_Free(line);
}

void append_entry_lines(const EntrySet &set, std::string &out) {
    set.each([&out](const EntryRow &row) { append_entry_line(row, out); });
}

// For a file name holding a newline, "entry {a" fails to split and is kept; the next line, "b}
// file ...", completes it, and the word becomes the path. After false, the entries read before the
// damage are already in set.
bool read_entry_lines(const std::string &text, EntrySet &set, std::string *other, std::string &problem) {
    std::string line;  // a whole line, over as many lines of text as it takes
    size_t first = 0;  // the number of its first line
    size_t number = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(at, end - at);
        const char *ending = end < text.size() ? "\n" : "";  // the last line may have none
        at = end + 1;
        ++number;
        if (line.empty()) {
            // Tested only between whole lines: inside an open word, a blank line or one starting
            // with # is part of that word.
            if (part.empty() || part[0] == '#') {
                if (other) *other += part + ending;
                continue;
            }
            first = number;
            line = std::move(part);
        } else {
            line += "\n" + part;
        }
        LineWords words(line);
        // Not a list yet: a word may go on over the next line.
        if (!words.ok() && !Tcl_CommandComplete(line.c_str()) && at < text.size()) continue;
        if (is_entry_line(line)) {
            EntryRow row;
            int n = words.count();
            // Less "entry" and the path, 8, 11 and 12 words leave 6, 9 and 10 fields.
            if (!words.ok() || (n != 8 && n != 11 && n != 12) || !read_entry_fields(n - 2, words.words() + 2, row)) {
                problem = "line " + std::to_string(first) +
                          " is damaged: an entry line must be {entry path type size mode uid gid sum ?ctime dev ino? ?from?}";
                return false;
            }
            row.tree.path = words.words()[1];
            set.put(row);
        } else if (other) {
            *other += line + ending;
        }
        line.clear();
    }
    return true;
}

}  // namespace qiv
