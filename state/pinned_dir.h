// The directory a tree command works in, opened once by walking from "/"
// one component at a time: every later step is relative to that descriptor,
// so renaming the path or planting a link on it meanwhile changes nothing.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "common/host_error.h"
#include "common/unique_fd.h"

namespace qiv {

struct PinnedDir {
    UniqueFd dir;
    UniqueFd parent;   // the directory that held it when it was opened
    std::string name;  // its name there; "" for "/" or a path ending in ".."
    uint64_t dev = 0;
    uint64_t ino = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

// Opens path (absolute) as a directory, each component with O_NOFOLLOW. A
// symbolic link on the way is followed only when it is root's and sits in a
// directory of root's; the last component may not be a link at all. A
// failure is HostError(doing, shown, ...) with the path that failed and why
// (ENOENT when a component is missing).
HostError pin_directory(const std::string &path, const std::string &doing, const std::string &shown,
                        PinnedDir &pinned);

// A directory's device and inode, as a record keeps them.
using DirIdentity = std::pair<uint64_t, uint64_t>;

// The identity a directory must have, when one is known.
using Within = std::optional<DirIdentity>;

// pin_directory, then refused unless the directory is want (when given):
// a record must not be used on another directory than its own.
HostError pin_directory(const std::string &path, const std::string &doing, const std::string &shown,
                        const std::optional<DirIdentity> &want, PinnedDir &pinned);

}  // namespace qiv
