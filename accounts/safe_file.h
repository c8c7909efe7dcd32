// Crash-safe changes to the account files: whole-file replacement (common's
// replace_at, under the temporary names remove_leftovers knows), the kept
// copy of a staged file, and checked appends. Every routine returns what
// failed with the path and the system's reason, and leaves no temporary
// file behind.
#pragma once

#include <sys/stat.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "common/host_error.h"

namespace qiv {

// Replaces path by a file holding the parts of content in order (no joined
// copy of a large file is made), with the mode and owner of like:
// a temporary file in the same directory is written in full, synced, renamed
// over path, and the directory is synced. On failure path is untouched.
HostError replace_file(const std::string &path, std::initializer_list<std::string_view> content,
                       const struct stat &like);

// Makes keep a hard link to the file at path (atomically replacing keep), so
// the current content survives a later replace_file(path); where the file
// system has no hard links, keep becomes a synced copy of content instead.
HostError keep_copy(const std::string &path, const std::string &keep, const std::string &content,
                    const struct stat &like);

// Appends line at the end of path, first ending an unterminated last line;
// creates path with mode 0644 when absent. On failure the file is cut back
// to its previous length (or removed when this call created it).
HostError append_line(const std::string &path, const std::string &line);

}  // namespace qiv
