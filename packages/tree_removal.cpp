/*
 * Removes a set of recorded entries below one directory and sorts each path into removed, gone or
 * kept with a reason. The paths are put in reverse order, the top is opened once, and one Removal
 * object then handles them in turn, reaching each parent directory through open descriptors
 * instead of full path names. Right before an entry is unlinked, its status is compared with the
 * recorded entry and with the directory inodes seen earlier in the run. A problem with one entry
 * does not stop the others; only a top that cannot be opened or accepted ends the call with an
 * error.
 */
#include "packages/tree_removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <unordered_map>

#include "common/unique_fd.h"
#include "packages/directory_names.h"
#include "packages/pinned_dir.h"
#include "packages/tree_path.h"

namespace qiv {

namespace {

const char kTop[] = ".";
const char kChanged[] = "changed since it was recorded";

using Inode = std::pair<uint64_t, uint64_t>;

// Device and inode are kept together, since an inode number is unique only within its device.
Inode inode_of(const struct stat &st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

EntryType type_of(mode_t mode) {
    if (S_ISREG(mode)) return EntryType::file;
    if (S_ISDIR(mode)) return EntryType::dir;
    if (S_ISLNK(mode)) return EntryType::link;
    return EntryType::other;
}

// Nanoseconds since the epoch in one number, the same sum the snapshot stores in ctime_ns; the two
// formulas must stay alike or unchanged entries would be kept as changed.
int64_t ctime_of(const struct stat &st) {
    return static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

// Why what is there now is not the recorded entry ("" when it is).
std::string difference(const KnownEntry &k, const struct stat &st) {
    const TreeEntry &was = k.entry;
    EntryType now = type_of(st.st_mode);
    if (now != was.type) {
        if (now == EntryType::link) return "replaced by a link";
        return std::string(kChanged) + " (now a " + type_name(now) + ")";
    }
    if (k.has_inode && Inode(was.dev, was.ino) != inode_of(st))
        return now == EntryType::dir ? "replaced by another directory" : "replaced since it was recorded";
    if (now == EntryType::dir) return "";  // its times change as its entries go
    if (now == EntryType::file && was.size != static_cast<uint64_t>(st.st_size)) return kChanged;
    if (k.has_ctime && was.ctime_ns != ctime_of(st)) return kChanged;
    return "";
}

// The reason a directory that would not go is kept.
std::string not_removed(int err, int dir_fd) {
    std::vector<std::string> names;
    // rmdir may report a directory with entries as either ENOTEMPTY or EEXIST. Only then is a
    // listing of use; a dir_fd of -1 or a failed listing falls back to the system's text.
    if ((err == ENOTEMPTY || err == EEXIST) && dir_fd >= 0 && directory_names(dir_fd, names))
        return "not empty: " + std::to_string(names.size()) +
               (names.size() == 1 ? " entry left" : " entries left");
    return std::strerror(err);
}

// State for one run over the ordered paths. Each call of entry() adds exactly one outcome to
// result_, either itself or through reach(). The descriptor top_ is borrowed and, like checks and
// result, must outlive the object.
class Removal {
public:
    Removal(int top, const RemovalChecks &checks, RemovalResult &result)
        : top_(top), checks_(checks), result_(result) {}

    // Removes one entry below top (-1: top is absent) and notes the outcome.
    void entry(const std::string &rel);

private:
    struct OpenDir {
        std::string rel;
        UniqueFd fd;
    };

    // The directory that holds parts[0..count), or -1 with the outcome noted.
    int reach(const std::string &rel, const std::vector<std::string> &parts, size_t count);
    const KnownEntry *expected(const std::string &rel) const;
    // Why the directory at rel, now inode, is not the one expected or seen before.
    std::string swapped(const std::string &rel, const Inode &inode);

    int top_;
    const RemovalChecks &checks_;
    RemovalResult &result_;
    // The directories from the top down to the last one entered: their
    // descriptors stay open while their entries go.
    std::vector<OpenDir> chain_;
    // Inodes by path, kept after a directory has left chain_. With "a/b/x", "a/b-c/y" and "a/b" in
    // that order, a/b is closed for the second path, and its inode noted here is what the third is
    // compared with.
    std::unordered_map<std::string, Inode> seen_;
};

const KnownEntry *Removal::expected(const std::string &rel) const {
    if (!checks_.expect) return nullptr;
    auto it = checks_.expect->find(rel);
    return it == checks_.expect->end() ? nullptr : &it->second;
}

// Also records: the first sight of rel stores its inode, and later ones must match it. The
// recorded entry is tested first, so a directory that fails there is not remembered as seen.
std::string Removal::swapped(const std::string &rel, const Inode &inode) {
    const KnownEntry *k = expected(rel);
    if (k && k->has_inode && Inode(k->entry.dev, k->entry.ino) != inode) return "another directory";
    auto [it, fresh] = seen_.emplace(rel, inode);
    if (!fresh && it->second != inode) return "another directory";
    return "";
}

// Reuses the open directories that rel shares with the path before it and opens the rest one
// component at a time. After "a/c/x" the chain is a, a/c; for "a/b" only a is kept, a/c is
// dropped, and the descriptor of a is returned. A path directly below the top has count 0 and gets
// top_.
int Removal::reach(const std::string &rel, const std::vector<std::string> &parts, size_t count) {
    // Keep the part of the chain that is on rel's way.
    size_t keep = 0;
    std::string at_rel;
    while (keep < chain_.size() && keep < count) {
        std::string next = keep == 0 ? parts[0] : at_rel + "/" + parts[keep];
        if (chain_[keep].rel != next) break;
        at_rel = next;
        ++keep;
    }
    chain_.resize(keep);
    int at = keep == 0 ? top_ : chain_.back().fd.get();
    for (size_t i = keep; i < count; ++i) {
        std::string next = i == 0 ? parts[0] : at_rel + "/" + parts[i];
        UniqueFd fd = open_directory_at(at, parts[i]);
        struct stat st;
        if (!fd) {
            // Saved at once, because the fstatat below may overwrite errno. That call tells a link
            // from a plain file, which would otherwise count as gone.
            int err = errno;
            bool link = (err == ELOOP || err == ENOTDIR) &&
                        fstatat(at, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            // Nothing can be below a missing directory or a file.
            if (link)
                result_.kept.push_back({rel, "a link on the way (" + next + ")"});
            else if (err == ENOENT || err == ENOTDIR)
                result_.gone.push_back(rel);
            else
                result_.kept.push_back({rel, std::strerror(err)});
            return -1;
        }
        if (fstat(fd.get(), &st) != 0) {
            result_.kept.push_back({rel, std::strerror(errno)});
            return -1;
        }
        // Compares the opened descriptor, not the name, so the directory checked is the very one
        // whose entries are removed.
        if (std::string other = swapped(next, inode_of(st)); !other.empty()) {
            result_.kept.push_back({rel, other + " on the way (" + next + ")"});
            return -1;
        }
        chain_.push_back({next, std::move(fd)});
        at = chain_.back().fd.get();
        at_rel = next;
    }
    return at;
}

void Removal::entry(const std::string &rel) {
    if (std::string problem = relative_path_problem(rel); !problem.empty()) {
        result_.kept.push_back({rel, "refused: " + problem});
        return;
    }
    // Comes after the path check, so a malformed path is kept as refused even when the top is
    // absent.
    if (top_ < 0) {
        result_.gone.push_back(rel);
        return;
    }
    std::vector<std::string> parts = path_components(rel);
    int parent = reach(rel, parts, parts.size() - 1);
    if (parent < 0) return;
    const char *name = parts.back().c_str();
    struct stat st;
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            result_.gone.push_back(rel);
        else
            result_.kept.push_back({rel, std::strerror(errno)});
        return;
    }
    bool is_dir = S_ISDIR(st.st_mode);
    // Checked as late as can be: the last look before unlinkat.
    if (const KnownEntry *k = expected(rel)) {
        if (std::string why = difference(*k, st); !why.empty()) {
            result_.kept.push_back({rel, why});
            return;
        }
    }
    // Needed beside difference(): it catches a directory with no recorded inode that was replaced
    // after its children had been removed through it.
    if (is_dir && !swapped(rel, inode_of(st)).empty()) {
        result_.kept.push_back({rel, "replaced by another directory"});
        return;
    }
    // With AT_REMOVEDIR the call acts as rmdir and fails on a directory that still has entries;
    // without it, as unlink, which takes the link itself and not its target.
    if (unlinkat(parent, name, is_dir ? AT_REMOVEDIR : 0) == 0) {
        result_.removed.push_back(rel);
    } else if (errno == ENOENT) {
        result_.gone.push_back(rel);
    } else {
        int err = errno;
        UniqueFd dir = is_dir ? open_directory_at(parent, name) : UniqueFd();
        result_.kept.push_back({rel, not_removed(err, dir.get())});
    }
}

// Removes the pinned top itself through the directory that held it, when
// it is empty and that name still holds it.
void remove_top(const PinnedDir &top, RemovalResult &result) {
    if (!top.parent || top.name.empty()) {
        result.kept.push_back({kTop, "refused: the directory has no name of its own to remove"});
        return;
    }
    struct stat st;
    if (fstatat(top.parent.get(), top.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            result.gone.push_back(kTop);
        else
            result.kept.push_back({kTop, std::strerror(errno)});
        return;
    }
    if (S_ISLNK(st.st_mode)) {
        result.kept.push_back({kTop, "refused: " + top.name + " is a link"});
        return;
    }
    if (inode_of(st) != Inode(top.dev, top.ino)) {
        result.kept.push_back({kTop, "refused: " + top.name + " is no longer the directory that was opened"});
        return;
    }
    if (unlinkat(top.parent.get(), top.name.c_str(), AT_REMOVEDIR) == 0)
        result.removed.push_back(kTop);
    else if (errno == ENOENT)
        result.gone.push_back(kTop);
    else
        result.kept.push_back({kTop, not_removed(errno, top.dir.get())});
}

}  // namespace

HostError remove_tree_entries(const std::string &top, const std::vector<std::string> &paths,
                              RemovalResult &result, const RemovalChecks &checks) {
    result = RemovalResult();
    // Reverse lexical order puts every path before the one that is its
    // directory ("a/b" > "a"); duplicates count once.
    std::set<std::string, std::greater<std::string>> order(paths.begin(), paths.end());
    // The top is taken out of the set because reverse order would not put it last: "-x" sorts
    // before "." and would come after it, when the top could not yet be empty.
    bool with_top = order.erase(kTop) > 0;
    PinnedDir pinned;
    // A missing top is no error: pinned.dir stays unset, Removal gets -1, and well-formed paths
    // are reported gone.
    if (HostError e = pin_directory(top, "open directory", top, checks.identity, pinned); e && e.err() != ENOENT)
        return e;
    Removal removal(pinned.dir ? pinned.dir.get() : -1, checks, result);
    for (const std::string &rel : order) removal.entry(rel);
    if (with_top) {
        if (pinned.dir)
            remove_top(pinned, result);
        else
            result.gone.push_back(kTop);
    }
    return {};
}

}  // namespace qiv
