#include "state/tree_snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/unique_fd.h"
#include "common/directory_names.h"
#include "state/pinned_dir.h"
#include "state/content_sum.h"
#include "state/entry_status.h"
#include "state/hash_ahead.h"
#include "state/tree_path.h"

namespace qiv {

const char kRecordDirName[] = ".qivinstall";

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

void take_status(TreeEntry &e, const struct stat &st) {
    e.mode = st.st_mode & 07777;
    e.uid = st.st_uid;
    e.gid = st.st_gid;
    e.ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    e.dev = static_cast<uint64_t>(st.st_dev);
    e.ino = static_cast<uint64_t>(st.st_ino);
}

// The sum options know for file e when its status says it is the file
// hashed then ("" when it may have changed).
std::string known_sum(const SnapshotOptions &options, const TreeEntry &e) {
    const KnownEntry *k = nullptr;
    KnownEntry looked_up;
    if (options.known) {
        auto it = options.known->find(e.path);
        if (it != options.known->end()) k = &it->second;
    } else if (options.known_lookup && options.known_lookup->find_known(e.path, looked_up)) {
        k = &looked_up;
    }
    if (!k || !k->has_ctime || !k->has_inode || k->entry.type != EntryType::file ||
        (k->entry.sum.size() != 64 && k->entry.sum.size() != 32))
        return "";
    const TreeEntry &was = k->entry;
    if (was.size != e.size || was.dev != e.dev || was.ino != e.ino || was.ctime_ns != e.ctime_ns) return "";
    return was.sum;
}

// Whether the entries below directory dir sort before name, a later name
// in the same directory: whether dir + "/" < name. Only names that go on
// from dir with a byte below "/" ("dir-1", "dir.d") come between.
bool below_first(const std::string &dir, const std::string &name) {
    return !(name.size() > dir.size() && name.compare(0, dir.size(), dir) == 0 &&
             static_cast<unsigned char>(name[dir.size()]) < '/');
}

class Walk {
public:
    Walk(const std::string &top, WalkTarget &target, const SnapshotOptions &options)
        : top_(top), target_(target), options_(options) {}

    // The entries of directory dir, whose path below the top is path.
    HostError directory(int dir);
    // The entry name in dir, whose path below the top is path, with its
    // status seen (taken here when not given). A directory is opened; it
    // goes to sub (when given) to be walked.
    HostError entry(int dir, const std::string &name, UniqueFd *sub, const struct stat *seen = nullptr);

    std::string path;  // below the top, of the directory or entry at hand
    size_t hashed = 0;  // files opened and read
    uint64_t bytes = 0;  // and their bytes

private:
    void take(TreeEntry &e, bool known) {
        ++count_;
        target_.take(e, known);
    }
    HostError file(int dir, const std::string &name, const struct stat &seen, TreeEntry &e, bool &gone);
    HostError link(int dir, const std::string &name, TreeEntry &e, bool &gone);
    SumKind sum_kind(const std::string &rel) const;
    bool knows(const std::string &rel) const {
        KnownEntry looked_up;
        if (options_.known) return options_.known->count(rel) != 0;
        if (options_.known_lookup) return options_.known_lookup->find_known(rel, looked_up);
        return target_.knows(rel);
    }
    void name_at(size_t base, const std::string &name) {
        path.resize(base);
        if (base > 0) path += '/';
        path += name;
    }

    std::string shown(const std::string &rel) const { return shown_path(top_, rel); }

    const std::string &top_;
    WalkTarget &target_;
    const SnapshotOptions &options_;
    size_t count_ = 0;  // entries taken
    TreeEntry entry_;   // the one at hand: its strings keep their room
};

HostError Walk::directory(int dir) {
    std::vector<std::string> names;
    if (!directory_names(dir, names))
        return HostError::from_errno("read directory", path.empty() ? top_ : shown(path));
    std::sort(names.begin(), names.end());
    const size_t base = path.size();
    // Directories taken whose entries sort after names still to come; the
    // last one's come first.
    struct Below {
        std::string name;
        UniqueFd dir;
    };
    std::vector<Below> waiting;
    auto walk_below = [this, base, &waiting]() {
        Below &b = waiting.back();
        name_at(base, b.name);
        HostError e = directory(b.dir.get());
        waiting.pop_back();
        return e;
    };
    EntryStatus status(dir, names);
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string &name = names[i];
        if (base == 0 && name == kRecordDirName) continue;
        while (!waiting.empty() && below_first(waiting.back().name, name))
            if (HostError e = walk_below()) return e;
        name_at(base, name);
        struct stat st;
        if (int err = status.at(i, st)) {
            if (err == ENOENT) continue;  // gone since the listing
            return HostError("read status of", shown(path), err);
        }
        UniqueFd sub;
        if (HostError e = entry(dir, name, &sub, &st)) return e;
        if (sub) waiting.push_back({name, std::move(sub)});
    }
    while (!waiting.empty())
        if (HostError e = walk_below()) return e;
    path.resize(base);
    return {};
}

HostError Walk::entry(int dir, const std::string &name, UniqueFd *sub, const struct stat *seen) {
    struct stat taken;
    if (!seen) {
        if (fstatat(dir, name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return {};  // gone
            return HostError::from_errno("read status of", shown(path));
        }
        seen = &taken;
    }
    const struct stat &st = *seen;
    TreeEntry &e = entry_;
    e.path.assign(path);
    e.type = EntryType::other;
    e.size = 0;
    e.sum.clear();
    take_status(e, st);
    bool gone = false, known = false;
    if (S_ISREG(st.st_mode)) {
        e.type = EntryType::file;
        e.size = static_cast<uint64_t>(st.st_size);
        // Stat first: a file is read only when it may have changed. A sum
        // taken while the run went on is of this very file as it is.
        if (options_.sums) {
            std::string ahead = hash_ahead_sum(e.dev, e.ino, e.size, e.ctime_ns);
            if (!ahead.empty())
                e.sum.swap(ahead);
            else if (!(known = target_.known_file(e)))
                e.sum = known_sum(options_, e);
        }
        if (options_.sums && !known && e.sum.empty() && (!options_.known_sums_only || knows(e.path))) {
            ++hashed;
            if (HostError err = file(dir, name, st, e, gone)) return err;
            bytes += e.size;
        }
    } else if (S_ISLNK(st.st_mode)) {
        e.type = EntryType::link;
        if (HostError err = link(dir, name, e, gone)) return err;
    } else if (S_ISDIR(st.st_mode)) {
        e.type = EntryType::dir;
        UniqueFd opened = open_directory_at(dir, name);
        struct stat now;
        if (!opened) {
            if (errno == ENOENT) return {};
            if (errno == ELOOP || errno == ENOTDIR) return HostError("read", shown(path), errno, kChanged);
            return HostError::from_errno("open directory", shown(path));
        }
        if (fstat(opened.get(), &now) != 0) return HostError::from_errno("read status of", shown(path));
        if (!same_inode(st, now)) return HostError("read", shown(path), 0, kChanged);
        take_status(e, now);
        take(e, false);
        if (sub) *sub = std::move(opened);
        return {};
    }
    if (!gone) take(e, known);
    if (options_.progress) options_.progress(count_, bytes);
    return {};
}

HostError Walk::file(int dir, const std::string &name, const struct stat &seen, TreeEntry &e, bool &gone) {
    // Non-blocking: a FIFO put in the file's place cannot stall the walk.
    UniqueFd fd(openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        gone = errno == ENOENT;
        if (gone) return {};
        if (errno == ELOOP) return HostError("read", shown(e.path), errno, kChanged);
        return HostError::from_errno("read", shown(e.path));
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return HostError::from_errno("read status of", shown(e.path));
    if (!S_ISREG(st.st_mode) || !same_inode(seen, st)) return HostError("read", shown(e.path), 0, kChanged);
    take_status(e, st);
    // The size is what was hashed, so the two always agree. A file known
    // with an older record's sum is summed the same way, to compare.
    return sum_fd(fd.get(), shown(e.path), sum_kind(e.path), e.sum, e.size);
}

SumKind Walk::sum_kind(const std::string &rel) const {
    KnownEntry looked_up;
    if (options_.known) {
        auto it = options_.known->find(rel);
        if (it != options_.known->end() && it->second.entry.type == EntryType::file)
            return sum_kind_of(it->second.entry.sum);
    } else if (options_.known_lookup && options_.known_lookup->find_known(rel, looked_up)) {
        if (looked_up.entry.type == EntryType::file) return sum_kind_of(looked_up.entry.sum);
    }
    return target_.sum_kind(rel);
}

HostError Walk::link(int dir, const std::string &name, TreeEntry &e, bool &gone) {
    std::string text(256, '\0');
    for (;;) {
        ssize_t n = readlinkat(dir, name.c_str(), &text[0], text.size());
        if (n < 0) {
            gone = errno == ENOENT;
            if (gone) return {};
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

namespace {

// The entries a snapshot gives, in a list.
class ListTarget final : public WalkTarget {
public:
    explicit ListTarget(std::vector<TreeEntry> &entries) : entries_(entries) {}
    void take(TreeEntry &e, bool) override { entries_.push_back(std::move(e)); }

private:
    std::vector<TreeEntry> &entries_;
};

// The one entry snapshot_entry_at takes.
class OneTarget final : public WalkTarget {
public:
    OneTarget(TreeEntry &entry, bool &found) : entry_(entry), found_(found) {}
    void take(TreeEntry &e, bool) override {
        entry_ = std::move(e);
        found_ = true;
    }

private:
    TreeEntry &entry_;
    bool &found_;
};

}  // namespace

HostError snapshot_tree_at(int top_fd, const std::string &top, std::vector<TreeEntry> &entries,
                           const SnapshotOptions &options, size_t *hashed) {
    entries.clear();
    ListTarget target(entries);
    Walk walk(top, target, options);
    HostError e = walk.directory(top_fd);
    if (hashed) *hashed = walk.hashed;
    if (e) {
        entries.clear();
        return e;
    }
    return {};
}

HostError snapshot_tree(const std::string &top, std::vector<TreeEntry> &entries, const SnapshotOptions &options,
                        size_t *hashed) {
    entries.clear();
    if (hashed) *hashed = 0;
    PinnedDir pinned;
    if (HostError e = pin_directory(top, "open directory", top, options.identity, pinned)) return e;
    return snapshot_tree_at(pinned.dir.get(), top, entries, options, hashed);
}

HostError walk_tree(const std::string &top, WalkTarget &target, const SnapshotOptions &options, size_t *hashed) {
    if (hashed) *hashed = 0;
    PinnedDir pinned;
    if (HostError e = pin_directory(top, "open directory", top, options.identity, pinned)) return e;
    Walk walk(top, target, options);
    HostError e = walk.directory(pinned.dir.get());
    if (hashed) *hashed = walk.hashed;
    return e;
}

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
    OneTarget target(entry, found);
    Walk walk(top, target, options);
    walk.path = rel;
    HostError e = walk.entry(parent.dir.get(), parent.last, nullptr);
    if (hashed) *hashed = walk.hashed;
    if (e) found = false;
    return e;
}

}  // namespace qiv
