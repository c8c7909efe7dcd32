// Crash-safe replacement of a file in an open directory: the name holds
// either the old file or the whole new one, never a part.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace qiv {

struct FileLook {
    mode_t mode = 0644;
    uid_t uid = 0;
    gid_t gid = 0;
};

// What the temporary file's name adds to the name it replaces, before six
// random letters and digits.
inline constexpr const char kTempMark[] = ".qivtmp";

// Writes data to a temporary file NAME<mark>XXXXXX made exclusively in dir
// (never through a link), gives it look's owner and mode, syncs it, renames
// it over name and syncs dir. On failure name is untouched and the
// temporary file is gone. False with errno set.
// dir may be AT_FDCWD with name a path, as for the *at calls: then the
// directory synced is the one the path names.
bool replace_at(int dir, const std::string &name, const std::string &data, const FileLook &look,
                const char *mark = kTempMark);

// The same with the data written by write to the temporary file's
// descriptor, as many writes as it takes: what is too large to be made
// whole first. write returns false with errno set when one failed.
bool replace_at(int dir, const std::string &name, const std::function<bool(int fd)> &write, const FileLook &look,
                const char *mark = kTempMark);

// Syncs the directory that holds path, so that a rename or a creation in
// it is on disk: the last step of a replacement, for callers that put a
// file in place some other way. False with errno set.
bool sync_directory_of(const std::string &path);

}  // namespace qiv
