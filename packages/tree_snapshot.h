// What an installation directory holds, entry by entry, for the manifest
// that later tells a rollback or an uninstall what was installed and
// whether it was changed since.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/host_error.h"

namespace qiv {

enum class EntryType { file, dir, link, other };

// "file", "dir", "link" or "other".
const char *type_name(EntryType type);

struct TreeEntry {
    std::string path;  // relative to the top, "/" between components
    EntryType type = EntryType::other;
    uint64_t size = 0;  // bytes of a file, 0 for the rest
    mode_t mode = 0;    // permission bits (mode & 07777)
    uid_t uid = 0;
    gid_t gid = 0;
    std::string sum;  // SHA-256 hex of a file, a link's text, else ""
    // Last status change, nanoseconds since the epoch: an entry a run wrote
    // or replaced changed after the run began, whatever time it was given.
    int64_t ctime_ns = 0;
};

// Name of the top-level directory that holds root's own records: neither
// it nor anything in it is part of the installation.
extern const char kRecordDirName[];

// Every entry below top, sorted by path; top itself is opened by its path,
// nothing below it is followed when it is a link. An entry that disappears
// during the walk is left out; one that changes type meanwhile is an error.
HostError snapshot_tree(const std::string &top, std::vector<TreeEntry> &entries);

}  // namespace qiv
