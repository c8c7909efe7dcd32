/*
 * Lists a directory tree as entries with type, status and a sum, which is a SHA-256 for files and
 * the target text for links. One Walk does the work by descriptor, going from a directory's names
 * to each entry and into subdirectories, and hands every entry to a sink. The snapshot functions
 * collect and sort them, walk_tree streams them in the order met, and snapshot_entry_at runs the
 * same step for a single path. An entry that vanishes during the walk is left out, whereas one
 * found replaced by something else ends it with an error. Files whose status matches a known entry
 * reuse its sum instead of being read.
 */
#include "packages/tree_snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/unique_fd.h"
#include "packages/directory_names.h"
#include "packages/pinned_dir.h"
#include "packages/sha256.h"
#include "packages/hash_ahead.h"
#include "packages/tree_path.h"

namespace qiv {

// Skipped only directly below the top; a directory of this name further down is listed like any
// other.
const char kRecordDirName[] = ".qivinstall";

// These words appear in script results and in the reasons for kept entries, so changing one
// changes what scripts see.
const char *type_name(EntryType type) {
    switch (type) {
    case EntryType::file: return "file";
    case EntryType::dir: return "dir";
    case EntryType::link: return "link";
    case EntryType::other: break;
    }
    return "other";
}

namespace {

const char kChanged[] = "it changed while the tree was read";

bool same_inode(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Fills only what a status gives for every type; path, type, size and sum are left to the caller.
// The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky.
void take_status(TreeEntry &e, const struct stat &st) {
    e.mode = st.st_mode & 07777;
    e.uid = st.st_uid;
    e.gid = st.st_gid;
    e.ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    e.dev = static_cast<uint64_t>(st.st_dev);
    e.ino = static_cast<uint64_t>(st.st_ino);
}

// The known sum of a file whose status says it is the file hashed then
// ("" when it may have changed).
std::string known_sum(const SnapshotOptions &options, const TreeEntry &e) {
    // A sum taken while the run went on, of this very file as it is.
    std::string ahead = hash_ahead_sum(e.dev, e.ino, e.size, e.ctime_ns);
    if (!ahead.empty()) return ahead;
    const KnownEntry *k = nullptr;
    KnownEntry looked_up;
    // A map, when given, is the sole source: a path missing from it does not fall through to
    // known_lookup.
    if (options.known) {
        auto it = options.known->find(e.path);
        if (it != options.known->end()) k = &it->second;
    } else if (options.known_lookup && options.known_lookup->find_known(e.path, looked_up)) {
        k = &looked_up;
    }
    // A known entry counts only if it can prove identity, so both inode and change time must have
    // been recorded. 64 is the length of a SHA-256 in hex; an entry stored without a sum is
    // thereby passed over.
    if (!k || !k->has_ctime || !k->has_inode || k->entry.type != EntryType::file || k->entry.sum.size() != 64)
        return "";
    const TreeEntry &was = k->entry;
    // Writing to a file or changing its status moves its ctime, so a file rewritten at the same
    // size still fails here and is hashed again.
    if (was.size != e.size || was.dev != e.dev || was.ino != e.ino || was.ctime_ns != e.ctime_ns) return "";
    return was.sum;
}

// One pass over a tree: directory() lists names, entry() handles each and calls directory() again
// for a subdirectory. It keeps references to the top's name, the sink and the options, so all
// three must outlive it.
class Walk {
public:
    Walk(const std::string &top, const EntrySink &sink, const SnapshotOptions &options)
        : top_(top), sink_(sink), options_(options) {}

    // The entries of directory dir, whose path below the top is prefix.
    HostError directory(int dir, const std::string &prefix);
    // The entry name in dir, at rel below the top, and below it when it is
    // a directory and descend is set.
    HostError entry(int dir, const std::string &name, const std::string &rel);

    // When false, a directory yields its own entry and its contents are not read;
    // snapshot_entry_at uses this.
    bool descend = true;
    size_t hashed = 0;  // files opened and read
    uint64_t bytes = 0;  // and their bytes

private:
    void take(TreeEntry &&e) {
        ++count_;
        sink_(std::move(e));
    }
    HostError file(int dir, const std::string &name, const struct stat &seen, TreeEntry &e, bool &gone);
    HostError link(int dir, const std::string &name, TreeEntry &e, bool &gone);

    std::string shown(const std::string &rel) const { return shown_path(top_, rel); }

    const std::string &top_;
    const EntrySink &sink_;
    const SnapshotOptions &options_;
    size_t count_ = 0;  // entries taken
};

HostError Walk::directory(int dir, const std::string &prefix) {
    std::vector<std::string> names;
    if (!directory_names(dir, names))
        return HostError::from_errno("read directory", prefix.empty() ? top_ : shown(prefix));
    for (const std::string &name : names) {
        if (prefix.empty() && name == kRecordDirName) continue;
        // The first error ends the whole walk, as each level passes it straight up. The sink may
        // have had entries by then.
        if (HostError e = entry(dir, name, prefix.empty() ? name : prefix + "/" + name)) return e;
    }
    return {};
}

HostError Walk::entry(int dir, const std::string &name, const std::string &rel) {
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return {};  // gone since the listing
        return HostError::from_errno("read status of", shown(rel));
    }
    TreeEntry e;
    e.path = rel;
    take_status(e, st);
    bool gone = false;
    if (S_ISREG(st.st_mode)) {
        e.type = EntryType::file;
        e.size = static_cast<uint64_t>(st.st_size);
        // Stat first: a file is read only when it may have changed.
        if (options_.sums) e.sum = known_sum(options_, e);
        if (options_.sums && e.sum.empty()) {
            ++hashed;
            if (HostError err = file(dir, name, st, e, gone)) return err;
            bytes += e.size;
        }
    } else if (S_ISLNK(st.st_mode)) {
        e.type = EntryType::link;
        if (HostError err = link(dir, name, e, gone)) return err;
    } else if (S_ISDIR(st.st_mode)) {
        e.type = EntryType::dir;
        UniqueFd sub = open_directory_at(dir, name);
        struct stat now;
        if (!sub) {
            if (errno == ENOENT) return {};
            if (errno == ELOOP || errno == ENOTDIR) return HostError("read", shown(rel), errno, kChanged);
            return HostError::from_errno("open directory", shown(rel));
        }
        // The status is taken again from the opened descriptor and must be the same inode as the
        // name showed. The entry then describes the directory that is really listed, not one moved
        // into its place between the two calls.
        if (fstat(sub.get(), &now) != 0) return HostError::from_errno("read status of", shown(rel));
        if (!same_inode(st, now)) return HostError("read", shown(rel), 0, kChanged);
        take_status(e, now);
        // Taken before its contents, so a sink meets a directory ahead of what is in it. The
        // descriptor stays open during the descent, one for each level.
        take(std::move(e));
        return descend ? directory(sub.get(), rel) : HostError();
    }
    if (!gone) take(std::move(e));
    // The byte count covers hashed content alone: a file with a known sum raises the entry count
    // but adds no bytes.
    if (options_.progress) options_.progress(count_, bytes);
    return {};
}

HostError Walk::file(int dir, const std::string &name, const struct stat &seen, TreeEntry &e, bool &gone) {
    // Non-blocking: a FIFO put in the file's place cannot stall the walk.
    UniqueFd fd(openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        gone = errno == ENOENT;
        if (gone) return {};
        // O_NOFOLLOW makes openat fail with ELOOP on a link, so the name was a regular file at
        // fstatat and has been replaced since.
        if (errno == ELOOP) return HostError("read", shown(e.path), errno, kChanged);
        return HostError::from_errno("read", shown(e.path));
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return HostError::from_errno("read status of", shown(e.path));
    if (!S_ISREG(st.st_mode) || !same_inode(seen, st)) return HostError("read", shown(e.path), 0, kChanged);
    // Status comes from the open file before its bytes are read, so the ctime stored with the sum
    // is the one from before the hash.
    take_status(e, st);
    // The size is what was hashed, so the two always agree.
    return sha256_fd(fd.get(), shown(e.path), e.sum, e.size);
}

HostError Walk::link(int dir, const std::string &name, TreeEntry &e, bool &gone) {
    // readlinkat cuts a long target short without an error, so a full buffer proves nothing and is
    // doubled. A target of 300 bytes fills 256, is read again into 512 and trimmed to 300; one of
    // exactly 256 bytes also takes the second round.
    std::string text(256, '\0');
    for (;;) {
        ssize_t n = readlinkat(dir, name.c_str(), &text[0], text.size());
        if (n < 0) {
            gone = errno == ENOENT;
            if (gone) return {};
            // EINVAL means that the name no longer is a link.
            if (errno == EINVAL) return HostError("read", shown(e.path), errno, kChanged);
            return HostError::from_errno("read link", shown(e.path));
        }
        if (static_cast<size_t>(n) < text.size()) {
            text.resize(static_cast<size_t>(n));
            break;
        }
        text.resize(text.size() * 2);  // it may have been cut short
    }
    e.sum = std::move(text);
    return {};
}

}  // namespace

// Works on a descriptor the caller opened and still owns; top serves only for the text of errors.
HostError snapshot_tree_at(int top_fd, const std::string &top, std::vector<TreeEntry> &entries,
                           const SnapshotOptions &options, size_t *hashed) {
    entries.clear();
    EntrySink sink = [&entries](TreeEntry &&e) { entries.push_back(std::move(e)); };
    Walk walk(top, sink, options);
    HostError e = walk.directory(top_fd, "");
    if (hashed) *hashed = walk.hashed;
    // Partial entries are dropped, so a failed snapshot cannot be taken for a smaller tree. The
    // count in hashed is set even then.
    if (e) {
        entries.clear();
        return e;
    }
    // The walk goes directory by directory, which is not path order: "a-x" sorts between "a" and
    // "a/b". A directory still comes before all that is in it.
    std::sort(entries.begin(), entries.end(),
              [](const TreeEntry &a, const TreeEntry &b) { return a.path < b.path; });
    return {};
}

HostError snapshot_tree(const std::string &top, std::vector<TreeEntry> &entries, const SnapshotOptions &options,
                        size_t *hashed) {
    entries.clear();
    // Set before the directory is opened, so the caller reads 0 and not an old value when that
    // fails.
    if (hashed) *hashed = 0;
    PinnedDir pinned;
    if (HostError e = pin_directory(top, "open directory", top, options.identity, pinned)) return e;
    return snapshot_tree_at(pinned.dir.get(), top, entries, options, hashed);
}

// For callers that need no list in memory. Entries come unsorted, and those passed to the sink
// before an error are not taken back, so the caller has to discard them itself.
HostError walk_tree(const std::string &top, const EntrySink &sink, const SnapshotOptions &options,
                    size_t *hashed) {
    if (hashed) *hashed = 0;
    PinnedDir pinned;
    if (HostError e = pin_directory(top, "open directory", top, options.identity, pinned)) return e;
    Walk walk(top, sink, options);
    HostError e = walk.directory(pinned.dir.get(), "");
    if (hashed) *hashed = walk.hashed;
    return e;
}

// Three outcomes: found with the entry filled, not found without an error when nothing is there,
// or an error. Callers must test found even on success.
HostError snapshot_entry_at(int top_fd, const std::string &top, const std::string &rel, TreeEntry &entry,
                            bool &found, const SnapshotOptions &options, size_t *hashed) {
    found = false;
    if (hashed) *hashed = 0;
    if (std::string problem = relative_path_problem(rel); !problem.empty())
        return HostError("read", shown_path(top, rel), EINVAL, "refused: " + problem);
    ParentDir parent = open_parent(top_fd, rel);
    if (!parent.dir) {
        // Not there as the walk would see it: nothing below a link is.
        if (parent.err == ENOENT || parent.err == ENOTDIR || parent.link) return {};
        return HostError("open directory", shown_path(top, parent.stopped_at), parent.err);
    }
    // The sink runs at most once, since descend is off; if the entry vanishes between the steps it
    // does not run, and found stays false.
    EntrySink sink = [&entry, &found](TreeEntry &&e) {
        entry = std::move(e);
        found = true;
    };
    Walk walk(top, sink, options);
    walk.descend = false;
    HostError e = walk.entry(parent.dir.get(), parent.last, rel);
    if (hashed) *hashed = walk.hashed;
    if (e) found = false;
    return e;
}

}  // namespace qiv
