// Entries as lines of a record or journal, one Tcl list each in the host's
// bytes: entry PATH TYPE SIZE MODE UID GID SUM CTIME DEV INO FROM. A word
// that holds a newline (a file name may) carries the line over the next
// ones; a reader takes lines until the words are a whole list, as the UI
// script's own record reader does.
#pragma once

#include <string>

#include "packages/entry_set.h"

namespace qiv {

// The fields after the path, as ::qiv::entries get gives them: type size
// mode uid gid sum, then ctime, dev and ino, then from, each group may be
// left off (n is 6, 7, 9 or 10) and ctime, dev, ino or from left empty.
// False when they are not such fields.
bool read_entry_fields(int n, const char *const *fields, EntryRow &row);

// The line of one entry, newline included.
void append_entry_line(const EntryRow &row, std::string &out);
void append_entry_lines(const EntrySet &set, std::string &out);

// Reads text line by line: every "entry" line (of 8, 11 or 12 words: an
// older record has no change time and inode, or no from) goes into set;
// every other line, comments and blank lines among them, goes to other
// (when given) as it was. False at a damaged entry line, with problem
// naming its first line.
bool read_entry_lines(const std::string &text, EntrySet &set, std::string *other, std::string &problem);

}  // namespace qiv
