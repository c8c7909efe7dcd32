/*
 * Turns entries into text lines and back. On the way out append_entry_line joins the words itself
 * when none needs quoting and otherwise hands them to Tcl_Merge. On the way in feed cuts the text
 * at newlines and holds back an unfinished tail, line reads a plain line at once or gathers lines
 * until they make a Tcl list, and finish reads what is still held, so it has to follow the last
 * feed. Entries go into the caller's set as they are read: those before a damaged line are already
 * there when reading fails.
 */
#include "state/entry_lines.h"

#include <tcl.h>

#include <charconv>
#include <cstring>
#include <iterator>

#include "common/full_write.h"
#include "common/hex.h"
#include "state/entry_words.h"
#include "state/record_file.h"

namespace qiv {

namespace {

// Entry lines are written out in pieces of about this many bytes.
constexpr size_t kPiece = size_t{256} << 10;

// A value over 32 bits is refused, not cut: 4294967296 would otherwise come back as id 0.
bool read_id(std::string_view word, uint32_t &id) {
    uint64_t value = 0;
    if (!read_decimal(word, value) || value > UINT32_MAX) return false;
    id = static_cast<uint32_t>(value);
    return true;
}

// Bytes by what they are to Tcl's lists.
enum : uint8_t { kSpace = 1, kListSpecial = 2, kQuoted = 4 };

// Looked up by byte value, so that one OR over a word tells what it holds. Each byte with
// kListSpecial has kQuoted too, but not the other way round: a $ is read as itself, yet a word
// with one has to be quoted when written.
struct ByteKinds {
    uint8_t kind[256] = {};
    constexpr ByteKinds() {
        kind[static_cast<unsigned char>(' ')] = kSpace | kQuoted;
        // What splitting a list reads as more than itself.
        for (char c : {'{', '}', '"', '\\', '\t', '\n', '\v', '\f', '\r', '\0'})
            kind[static_cast<unsigned char>(c)] |= kListSpecial | kQuoted;
        // And what merging words into a list quotes besides.
        for (char c : {'[', ']', '$', ';'}) kind[static_cast<unsigned char>(c)] |= kQuoted;
    }
};
constexpr ByteKinds kBytes;

// The words of line when it has nothing Tcl reads as more than itself but
// spaces between words and "{}" for an empty word, as many as max: how Tcl
// would split it. False for any other line.
bool plain_words(std::string_view line, std::string_view *words, int max, int &n) {
    n = 0;
    const char *p = line.data();
    const size_t size = line.size();
    size_t i = 0;
    for (;;) {
        while (i < size && p[i] == ' ') ++i;
        if (i == size) return true;
        const size_t start = i;
        uint8_t kinds = 0;
        for (; i < size && p[i] != ' '; ++i) kinds |= kBytes.kind[static_cast<unsigned char>(p[i])];
        std::string_view word(p + start, i - start);
        if (kinds & kListSpecial) {
            // A braced word such as {a b} is left to Tcl; only the exact {} is taken here, as an
            // empty view.
            if (word != "{}") return false;
            word = word.substr(0, 0);
        }
        if (n == max) return false;
        words[n++] = word;
    }
}

// Whether word goes into a list as it is: Tcl would neither brace nor
// escape it.
bool plain_word(std::string_view word) {
    if (word.empty() || word[0] == '#' || word[0] == '~') return false;
    for (char c : word)
        if (kBytes.kind[static_cast<unsigned char>(c)] & kQuoted) return false;
    return true;
}

template <typename Number>
void append_number(std::string &out, Number value) {
    // The longest values, 18446744073709551615 and -9223372036854775808, take 20 characters, so
    // to_chars cannot run out of room.
    char digits[24];
    auto done = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, done.ptr);
}

// The words of a line Tcl splits.
class LineWords {
public:
    explicit LineWords(const std::string &line) {
        ok_ = Tcl_SplitList(nullptr, line.c_str(), &count_, &words_) == TCL_OK;
    }
    LineWords(const LineWords &) = delete;
    LineWords &operator=(const LineWords &) = delete;
    ~LineWords() {
        if (ok_) Tcl_Free(reinterpret_cast<char *>(words_));
    }
    bool ok() const { return ok_; }
    int count() const { return count_; }
    // Valid while this object lives: the words lie in the block it frees.
    std::string_view word(int i) const { return words_[i]; }

private:
    bool ok_ = false;
    int count_ = 0;
    const char **words_ = nullptr;
};

// A bare "entry" counts too, so that it is reported as damaged and not passed on as other text;
// "entryset" does not.
bool is_entry_line(const std::string &line) {
    return line.compare(0, 5, "entry") == 0 && (line.size() == 5 || line[5] == ' ' || line[5] == '\t');
}

// The word entry and the path come before the fields, so these are 6, 9 or 10 fields for
// read_entry_fields.
bool entry_word_count(int n) { return n == 8 || n == 11 || n == 12; }

}  // namespace

// Leaves e.path to the caller; after false, e may be half filled.
bool read_entry_fields(int n, const std::string_view *f, EntryView &e) {
    mode_t mode = 0;
    if (n < 6 || n == 8 || n > 10 || !read_type(f[0], e.type) || !read_decimal(f[1], e.size) ||
        !read_mode(f[2], mode) || !read_id(f[3], e.uid) || !read_id(f[4], e.gid))
        return false;
    e.mode = static_cast<uint32_t>(mode);
    e.hash = nullptr;
    e.hash_short = false;
    e.sum = f[5];
    e.ctime_ns = 0;
    e.dev = e.ino = 0;
    e.has_ctime = n >= 7 && !f[6].empty();
    if (e.has_ctime && !read_signed(f[6], e.ctime_ns)) return false;
    // Device and inode count only as a pair: both empty means unknown, one empty and one given is
    // refused below.
    e.has_inode = n >= 9 && !f[7].empty() && !f[8].empty();
    if (n >= 9 && !e.has_inode && (!f[7].empty() || !f[8].empty())) return false;
    if (e.has_inode && (!read_decimal(f[7], e.dev) || !read_decimal(f[8], e.ino))) return false;
    e.from = n == 10 ? f[9] : std::string_view();
    return true;
}

void append_entry_line(const EntryView &e, std::string &out) {
    if (plain_word(e.path) && (e.hash || e.sum.empty() || plain_word(e.sum)) && (e.from.empty() || plain_word(e.from))) {
        out += "entry ";
        out += e.path;
        out += ' ';
        out += type_name(e.type);
        out += ' ';
        append_number(out, e.size);
        char mode[4];
        // Four octal digits, the highest first: 0644 gives shifts 9, 6, 3, 0 and so 0, 6, 4, 4.
        for (int i = 3; i >= 0; --i) mode[3 - i] = static_cast<char>('0' + ((e.mode >> (3 * i)) & 7));
        out += ' ';
        out.append(mode, sizeof mode);
        out += ' ';
        append_number(out, e.uid);
        out += ' ';
        append_number(out, e.gid);
        out += ' ';
        if (e.hash)
            append_hex(out, e.hash, e.hash_short ? 16 : 32);
        else if (e.sum.empty())
            out += "{}";
        else
            out += e.sum;
        out += ' ';
        if (e.has_ctime)
            append_number(out, e.ctime_ns);
        else
            out += "{}";
        if (e.has_inode) {
            out += ' ';
            append_number(out, e.dev);
            out += ' ';
            append_number(out, e.ino);
        } else {
            out += " {} {}";
        }
        out += ' ';
        if (e.from.empty())
            out += "{}";
        else
            out += e.from;
        out += '\n';
        return;
    }
    // Some word must be quoted: as Tcl quotes it.
    std::string path(e.path), sum(e.sum), from(e.from), size = std::to_string(e.size), mode = mode_word(e.mode),
        uid = std::to_string(e.uid), gid = std::to_string(e.gid),
        ctime = e.has_ctime ? std::to_string(e.ctime_ns) : "", dev = e.has_inode ? std::to_string(e.dev) : "",
        ino = e.has_inode ? std::to_string(e.ino) : "";
    if (e.hash) {
        sum.clear();
        append_hex(sum, e.hash, e.hash_short ? 16 : 32);
    }
    // The strings above own these bytes: the views they were made from need not end in a NUL,
    // which Tcl_Merge relies on.
    const char *words[] = {"entry",      path.c_str(),  type_name(e.type), size.c_str(),
                           mode.c_str(), uid.c_str(),   gid.c_str(),       sum.c_str(),
                           ctime.c_str(), dev.c_str(),  ino.c_str(),       from.c_str()};
    char *line = Tcl_Merge(static_cast<int>(std::size(words)), words);
    out += line;
    out += '\n';
    Tcl_Free(line);
}

void append_entry_lines(const EntrySet &set, std::string &out) {
    set.each_view([&out](const EntryView &entry) { append_entry_line(entry, out); });
}

// Returns false so that callers can return it directly. first_ is where the entry began, not the
// line on which the damage showed.
bool EntryLineReader::damaged() {
    problem_ = "line " + std::to_string(first_) +
               " is damaged: an entry line must be {entry path type size mode uid gid sum ?ctime dev ino? ?from?}";
    return false;
}

// True with done false means the line needs Tcl's splitting, not that it was read; line then
// starts over with the whole text.
bool EntryLineReader::plain_entry(std::string_view part, bool &done) {
    done = false;
    std::string_view *words = words_;
    int n = 0;
    if (part.compare(0, 6, "entry ") != 0 || !plain_words(part, words, kMostWords, n)) return true;
    done = true;
    EntryView &entry = entry_;
    if (!entry_word_count(n) || !read_entry_fields(n - 2, words + 2, entry)) return damaged();
    entry.path = words[1];
    set_.put(entry);
    return true;
}

bool EntryLineReader::line(std::string_view part, bool ended, bool more) {
    ++number_;
    // Only while nothing is gathered are blank lines and # lines text of their own; inside an open
    // brace they belong to the word.
    if (line_.empty()) {
        if (part.empty() || part[0] == '#') {
            if (other_) {
                other_->append(part);
                if (ended) *other_ += '\n';
            }
            return true;
        }
        first_ = number_;
        bool done = false;
        if (!plain_entry(part, done)) return false;
        if (done) return true;
        line_.assign(part);
    } else {
        // Puts back the newline that feed cut off, which is part of the word: "entry {a" and "b}
        // file ..." become one list whose path is a, newline, b.
        line_ += '\n';
        line_.append(part);
    }
    // Splits everything gathered so far anew. When the text ends with a brace still open, more is
    // false and the line is judged as it stands: an entry is damaged, other text goes to other_.
    LineWords words(line_);
    // Not a list yet: a word may go on over the next line.
    if (!words.ok() && !Tcl_CommandComplete(line_.c_str()) && more) return true;
    if (is_entry_line(line_)) {
        int n = words.count();
        std::string_view fields[kMostWords];
        if (!words.ok() || !entry_word_count(n)) return damaged();
        // The fields point into words, so the entry must be put, which copies them, before words
        // goes.
        for (int i = 0; i < n; ++i) fields[i] = words.word(i);
        EntryView entry;
        if (!read_entry_fields(n - 2, fields + 2, entry)) return damaged();
        entry.path = fields[1];
        set_.put(entry);
    } else if (other_) {
        *other_ += line_;
        if (ended) *other_ += '\n';
    }
    line_.clear();
    return true;
}

bool EntryLineReader::feed(std::string_view piece) {
    std::string_view text = piece;
    if (!held_.empty()) {
        held_.append(piece);
        text = held_;
    }
    size_t at = 0;
    for (;;) {
        const char *newline = static_cast<const char *>(std::memchr(text.data() + at, '\n', text.size() - at));
        if (!newline) break;
        size_t end = static_cast<size_t>(newline - text.data());
        // Whether more text follows shows with the next piece.
        if (end + 1 == text.size()) break;
        if (!line(text.substr(at, end - at), true, true)) return false;
        at = end + 1;
    }
    // After two whole lines in one piece, the first is read and the second stays held with its
    // newline, until feed or finish tells whether text follows.
    if (text.data() == held_.data())
        held_.erase(0, at);
    else
        held_.assign(text.substr(at));
    return true;
}

// Nothing follows now, so the last line is read with more false. Without this call the last line
// of a text would not reach the set.
bool EntryLineReader::finish() {
    std::string_view rest = held_;
    bool ended = !rest.empty() && rest.back() == '\n';
    if (ended) rest.remove_suffix(1);
    bool ok = held_.empty() || line(rest, ended, false);
    held_.clear();
    return ok;
}

bool read_entry_lines(const std::string &text, EntrySet &set, std::string *other, std::string &problem) {
    EntryLineReader reader(set, other);
    bool ok = reader.feed(text) && reader.finish();
    problem = reader.problem();
    return ok;
}

HostError read_entry_record(const std::string &path, EntrySet &set, std::string *other, std::string &problem,
                            const Within &within, struct stat *status) {
    EntryLineReader reader(set, other);
    bool ok = true;
    // ok is kept apart from the error: damage comes back as no error with problem set, so a caller
    // has to look at both.
    HostError e = read_record(path, [&](std::string_view piece) { return ok = reader.feed(piece); }, within, status);
    if (e) return e;
    if (ok) ok = reader.finish();
    problem = ok ? std::string() : reader.problem();
    return {};
}

namespace {

// Writes head and the entry lines of set to fd, a piece at a time.
bool write_entry_lines(int fd, const std::string &head, const EntrySet &set) {
    std::string piece;
    piece.reserve(kPiece + 4096);
    piece = head;
    if (!piece.empty() && piece.back() != '\n') piece += '\n';
    bool ok = true;
    set.each_view([&](const EntryView &entry) {
        // each_view cannot be stopped, so after a failed write the remaining entries are passed
        // over.
        if (!ok) return;
        append_entry_line(entry, piece);
        if (piece.size() >= kPiece) {
            ok = write_all(fd, piece.data(), piece.size());
            piece.clear();
        }
    });
    return ok && write_all(fd, piece.data(), piece.size());
}

}  // namespace

HostError write_entry_record(const std::string &path, const std::string &head, const EntrySet &set,
                             bool private_record, const Within &within) {
    // Lines are made inside the callback, so about one piece of text is in memory however large
    // the set.
    return write_record(path, [&](int fd) { return write_entry_lines(fd, head, set); }, private_record, within);
}

HostError append_entry_record(const std::string &path, const EntrySet &set, bool private_record) {
    return append_record(path, [&](int fd) { return write_entry_lines(fd, "", set); }, private_record);
}

}  // namespace qiv
