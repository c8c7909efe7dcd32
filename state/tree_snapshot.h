// What an installation directory holds, entry by entry, for the manifest
// that later tells a rollback or an uninstall what was installed and
// whether it was changed since.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include "common/host_error.h"
#include "state/content_sum.h"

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
    std::string sum;  // a file's content sum (content_sum.h), a link's text, else ""
    // Last status change, nanoseconds since the epoch: an entry a run wrote
    // or replaced changed after the run began, whatever time it was given.
    int64_t ctime_ns = 0;
    // Which inode it is: with size and ctime, what tells an unchanged file
    // without reading it (its owner cannot set ctime back).
    uint64_t dev = 0;
    uint64_t ino = 0;
};

// An entry as an earlier snapshot gave it; an older record may lack the
// change time or the device and inode.
struct KnownEntry {
    TreeEntry entry;
    bool has_ctime = false;
    bool has_inode = false;  // dev and ino
};
using KnownEntries = std::unordered_map<std::string, KnownEntry>;

// Earlier entries looked up by path where they are held, so that a large
// set need not be copied into KnownEntries for one walk.
class KnownLookup {
public:
    // The entry known for path; false when there is none.
    virtual bool find_known(const std::string &path, KnownEntry &known) const = 0;

protected:
    ~KnownLookup() = default;
};

struct SnapshotOptions {
    // Earlier entries by path: a regular file whose size, device, inode and
    // change time are the known ones takes the known sum, unopened.
    const KnownEntries *known = nullptr;
    const KnownLookup *known_lookup = nullptr;  // the same, when known is null
    bool sums = true;  // false: no file is opened, every file's sum is ""
    // Only a file the known entries (or the target) have is summed: a file
    // new since, which nothing compares, is taken without a sum.
    bool known_sums_only = false;
    // The device and inode top must have (see pin_directory).
    std::optional<std::pair<uint64_t, uint64_t>> identity;
    // Called after each entry with the entries seen and the bytes read so
    // far, so that a long walk can say how far it is.
    std::function<void(size_t entries, uint64_t bytes)> progress;
};

// Name of the top-level directory that holds root's own records: neither
// it nor anything in it is part of the installation.
extern const char kRecordDirName[];

// Every entry below the directory top_fd (shown as top in errors), sorted
// by path; nothing below it is followed when it is a link. An entry that
// disappears during the walk is left out; one that changes type meanwhile is
// an error. hashed: how many files were opened and read.
HostError snapshot_tree_at(int top_fd, const std::string &top, std::vector<TreeEntry> &entries,
                           const SnapshotOptions &options = {}, size_t *hashed = nullptr);

// The same for the directory at path top, opened as pin_directory does.
HostError snapshot_tree(const std::string &top, std::vector<TreeEntry> &entries,
                        const SnapshotOptions &options = {}, size_t *hashed = nullptr);

// Where a walk's entries go, each as it is taken.
class WalkTarget {
public:
    // Whether the regular file e (its path and status taken, no sum yet) is
    // known as it is, its sum with the target: e then comes to take with
    // known set and its sum unread.
    virtual bool known_file(const TreeEntry &) { return false; }
    // How a file at this path that must be read is summed: as its known
    // entry's sum was, so that the two compare.
    virtual SumKind sum_kind(const std::string &) { return SumKind::xxh128; }
    // Whether a file at this path was known at all.
    virtual bool knows(const std::string &) { return false; }
    // e as it was taken; the walk uses it again afterwards, the target may
    // move from it.
    virtual void take(TreeEntry &e, bool known) = 0;

protected:
    ~WalkTarget() = default;
};

// The walk of snapshot_tree, each entry handed to target as it is taken,
// in path order (as strcmp orders paths: a directory's entries come after
// those of its siblings that sort before its name and a "/"). After an
// error target has had a part.
HostError walk_tree(const std::string &top, WalkTarget &target, const SnapshotOptions &options = {},
                    size_t *hashed = nullptr);

// The one entry at rel (checked with relative_path_problem) below top_fd,
// taken as the walk takes it: nothing on the way followed, a directory not
// entered. found is false when nothing is there, a component on the way is
// not a directory, or one is a link.
HostError snapshot_entry_at(int top_fd, const std::string &top, const std::string &rel, TreeEntry &entry,
                            bool &found, const SnapshotOptions &options = {}, size_t *hashed = nullptr);

}  // namespace qiv
