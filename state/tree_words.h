// What the tree and entries commands share: how a host failure becomes the
// script's error, the words they read (a directory's identity, a list of
// paths, a progress script) and the count ::qiv::tree hashed gives.
#pragma once

#include <tcl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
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
