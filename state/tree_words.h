// What the tree, record, backup and entries commands share: how a host
// failure becomes the script's error, the words they read (their options,
// a directory's identity, a list of paths, a progress script) and the
// count ::qiv::tree hashed gives.
#pragma once

#include <tcl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/host_error.h"
#include "state/pinned_dir.h"
#include "state/tree_snapshot.h"

namespace qiv {

// TCL_ERROR with 'cannot DO "PATH": REASON' and, when the system gave the
// reason, errorCode {POSIX ENAME message}.
int host_error_result(Tcl_Interp *interp, const HostError &e);

// "DEV INO ?UID GID?" as ::qiv::tree identity gives it: the first two.
bool read_identity(const std::string &word, DirIdentity &identity);
std::string bad_identity(const std::string &word);

// An option a command allows: its name, and whether the word after it is
// its value.
struct OptionName {
    const char *name;
    bool valued;
};

// A command's options as read_options found them.
struct OptionWords {
    // Each option given, in order: its name and the index of its value (0
    // for one without).
    std::vector<std::pair<std::string, size_t>> given;
    // -identity ID: the directory a command must find, when named.
    Within within;

    bool has(std::string_view name) const;
    // The index of the value of the last name given, 0 when not given.
    size_t value_at(std::string_view name) const;
};

// Reads words[first..] (host words) as options of those allowed, in the
// order an error lists them. "" or the problem: a word where an option
// should be, or a value missing ("wrong # args"); an option not allowed
// ('bad option "X": must be A, B or C'); a bad -identity. The one reader
// of -identity for every command that takes it.
std::string read_options(const std::vector<std::string> &words, size_t first,
                         std::initializer_list<OptionName> allowed, OptionWords &out);

// read_options' problem as the script sees it: TCL_ERROR with the usual
// "wrong # args" or the problem as the result.
int options_problem(Tcl_Interp *interp, const std::string &problem);

// The list split as the script wrote it, each path then as host bytes.
int path_words(Tcl_Interp *interp, const char *path_list, std::vector<std::string> &paths);

// Device and inode numbers in full: both may use all 64 bits.
Tcl_Obj *unsigned_word(uint64_t value);

// Appends the fields after an entry's path as snapshot gives them: type
// size mode uid gid sum ctime dev ino, ctime and dev ino "" when unknown.
void append_entry_fields(Tcl_Obj *list, const TreeEntry &e, bool has_ctime = true, bool has_inode = true);

// -progress SCRIPT: SCRIPT ENTRIES BYTES evaluated at most four times a
// second, so that a long walk is never silent; its result is dropped.
std::function<void(size_t, uint64_t)> progress_calls(Tcl_Interp *interp, const char *script);

// Files the last walk of a command opened and read: what a test asks to
// see that unchanged files were taken on their status alone.
void note_hashed(size_t files);
size_t last_hashed();

}  // namespace qiv
