// Entries as lines of a record or journal, one Tcl list each in the host's
// bytes: entry PATH TYPE SIZE MODE UID GID SUM CTIME DEV INO FROM. A word
// that holds a newline (a file name may) carries the line over the next
// ones; a reader takes lines until the words are a whole list, as the UI
// script's own record reader does. Most lines need no quoting at all: those
// are read and written without Tcl's list routines, the same bytes as they
// would give.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/host_error.h"
#include "state/entry_set.h"
#include "state/record_file.h"

namespace qiv {

// The fields after the path, as ::qiv::entries get gives them: type size
// mode uid gid sum, then ctime, dev and ino, then from, each group may be
// left off (n is 6, 7, 9 or 10) and ctime, dev, ino or from left empty.
// False when they are not such fields. entry's views are fields'.
bool read_entry_fields(int n, const std::string_view *fields, EntryView &entry);

// The line of one entry, newline included.
void append_entry_line(const EntryView &entry, std::string &out);
void append_entry_lines(const EntrySet &set, std::string &out);

// Reads text line by line: every "entry" line (of 8, 11 or 12 words: an
// older record has no change time and inode, or no from) goes into set;
// every other line, comments and blank lines among them, goes to other
// (when given) as it was. False at a damaged entry line, with problem
// naming its first line.
bool read_entry_lines(const std::string &text, EntrySet &set, std::string *other, std::string &problem);

// The same for text that comes piece by piece.
class EntryLineReader {
public:
    EntryLineReader(EntrySet &set, std::string *other) : set_(set), other_(other) {}
    // The next piece of text; false at a damaged entry line.
    bool feed(std::string_view piece);
    // The end of the text; false at a damaged entry line.
    bool finish();
    const std::string &problem() const { return problem_; }

private:
    // One line of the text, without its newline (ended: it had one); more:
    // text follows it.
    bool line(std::string_view part, bool ended, bool more);
    // The entry line part when it is one needing no list routine: done
    // then, false when it is damaged.
    bool plain_entry(std::string_view part, bool &done);
    bool damaged();

    // The most words an entry line has.
    static constexpr int kMostWords = 12;

    EntrySet &set_;
    std::string *other_;
    // Kept from line to line: made once.
    std::string_view words_[kMostWords];
    EntryView entry_;
    std::string held_;  // fed, not read: the last line until what follows it is known
    std::string line_;  // lines of text that are not yet a whole list
    size_t first_ = 0;  // line_'s first line's number
    size_t number_ = 0;
    std::string problem_;
};

// The record at path (see read_record) read as read_entry_lines reads
// text, piece by piece. A damaged entry line stops it with problem set (no
// error then). status: as read_record gives it.
HostError read_entry_record(const std::string &path, EntrySet &set, std::string *other, std::string &problem,
                            const Within &within = {}, struct stat *status = nullptr);

// write_record of head (and a newline when it does not end in one) and the
// entry lines of set, made as they are written.
HostError write_entry_record(const std::string &path, const std::string &head, const EntrySet &set,
                             bool private_record, const Within &within = {});

// append_record of the entry lines of set, made as they are written.
HostError append_entry_record(const std::string &path, const EntrySet &set, bool private_record);

}  // namespace qiv
