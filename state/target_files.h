// Single files inside an installation directory (a configuration file the
// admin may have edited), read and written without following any link on
// the way or at the file itself.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

#include "common/host_error.h"
#include "state/pinned_dir.h"
#include "common/replace_at.h"

namespace qiv {

// Larger files are not configuration files: reading one is refused.
constexpr size_t kMaxTargetFileSize = 16u << 20;

struct TargetFile {
    std::string bytes;
    mode_t mode = 0;  // permission bits
    uid_t uid = 0;
    gid_t gid = 0;
};

// The regular file at rel inside top.
// identity: the device and inode top must have (see pin_directory).
HostError read_target_file(const std::string &top, const std::string &rel, TargetFile &file,
                           const std::optional<DirIdentity> &identity = {});

// What a written file gets; each part left out comes from the file being
// replaced, else mode 0644 and the owner of the directory it goes into.
struct WriteLook {
    std::optional<mode_t> mode;
    std::optional<std::pair<uid_t, gid_t>> owner;
};

// Replaces (or creates) the regular file at rel inside top with bytes,
// crash-safely (see replace_at). Refused when rel or any directory on the
// way is a link, or rel is not a regular file.
HostError write_target_file(const std::string &top, const std::string &rel, const std::string &bytes,
                            const WriteLook &look, const std::optional<DirIdentity> &identity = {});

}  // namespace qiv
