#include "state/tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "common/unique_fd.h"
#include "common/directory_names.h"
#include "common/path_parts.h"
#include "state/pinned_dir.h"
#include "state/tree_path.h"

namespace qiv {

bool names_by_inode(int dir, std::vector<NamedInode> &names) {
    names.clear();
    bool ok = each_directory_entry(dir, [&names](const char *name, uint64_t ino, unsigned char type) {
        names.push_back({ino, type, name});
    });
    int err = errno;
    std::sort(names.begin(), names.end(),
              [](const NamedInode &a, const NamedInode &b) { return a.ino < b.ino; });
    errno = err;
    return ok;
}

namespace {

const char kTop[] = ".";
const char kChanged[] = "changed since it was recorded";
constexpr size_t kNone = std::numeric_limits<size_t>::max();

using Inode = std::pair<uint64_t, uint64_t>;

Inode inode_of(const struct stat &st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

EntryType type_of(mode_t mode) {
    if (S_ISREG(mode)) return EntryType::file;
    if (S_ISDIR(mode)) return EntryType::dir;
    if (S_ISLNK(mode)) return EntryType::link;
    return EntryType::other;
}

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
    if ((err == ENOTEMPTY || err == EEXIST) && dir_fd >= 0 && directory_names(dir_fd, names))
        return "not empty: " + std::to_string(names.size()) +
               (names.size() == 1 ? " entry left" : " entries left");
    return std::strerror(err);
}

// The paths to remove as a tree of the directories they lie in: each
// directory is opened once, from the one that holds it, and its entries go
// in the order of their inodes (the order that touches the inode table and
// the blocks freed in sequence, as rm -rf of a fresh copy goes), a
// directory's entries before the directory. The inodes come from the
// expected entries: a batch of a large directory's paths does not list the
// directory again.
class Removal {
public:
    // paths: in reverse lexical order, each once; they must outlive the
    // removal.
    Removal(const RemovalChecks &checks, const std::vector<std::string> &paths) : checks_(checks), paths_(paths) {
        nodes_.emplace_back(std::string_view(), std::string_view());
    }

    // Notes paths_[rank] (checked, not ".").
    void add(size_t rank);
    void kept(size_t rank, std::string reason) { kept_.push_back({rank, std::move(reason)}); }
    // Removes every path added from the directory top (-1: top is absent).
    void run(int top);
    bool stopped() const { return stopped_; }
    // The outcomes, each list in the order of rank.
    void answer(RemovalResult &result) const;

private:
    struct Node {
        Node(std::string_view r, std::string_view n) : rel(r), name(n) {}
        std::string_view rel;   // into one of paths_; empty for top
        std::string_view name;  // its last component
        size_t rank = kNone;    // kNone: only on the way to paths below it
        std::vector<size_t> children;
        bool entered = false;  // opened to remove what is below it, as inode:
        Inode inode{0, 0};
    };

    // The node of the directory rel ("" for top), made on first use.
    size_t directory(std::string_view rel);
    // A new node for rel, attached to its directory's.
    size_t attach(std::string_view rel);
    const KnownEntry *expected(const std::string &rel) const;
    // Removes the paths below node, the directory open as fd.
    void empty(size_t node, int fd);
    // Removes the paths at and below the child node of the directory at.
    void child(size_t node, int at);
    // Removes node's own entry from the directory at, when it is a path.
    void remove(const Node &n, int at);
    // Every path below node: kept with reason, or gone when reason is "".
    void below(size_t node, const std::string &reason);
    // One more path dealt with.
    void step() {
        ++done_;
        // A stop after the last path stops nothing.
        if (checks_.progress && !checks_.progress(done_, paths_.size()) && done_ < paths_.size()) stopped_ = true;
    }

    const RemovalChecks &checks_;
    const std::vector<std::string> &paths_;
    std::deque<Node> nodes_;
    std::unordered_map<std::string_view, size_t> index_;  // directories by rel, but top
    std::string_view last_dir_;
    size_t last_dir_node_ = 0;
    std::vector<size_t> removed_, gone_;
    std::vector<std::pair<size_t, std::string>> kept_;
    mutable KnownEntry looked_up_;  // what expected() found last
    size_t done_ = 0;
    bool stopped_ = false;
};

size_t Removal::directory(std::string_view rel) {
    if (rel.empty()) return 0;
    if (rel == last_dir_) return last_dir_node_;
    size_t at;
    if (auto it = index_.find(rel); it != index_.end()) {
        at = it->second;
    } else {
        at = attach(rel);
        index_.emplace(rel, at);
    }
    last_dir_ = rel;
    last_dir_node_ = at;
    return at;
}

size_t Removal::attach(std::string_view rel) {
    size_t parent = directory(parent_part(rel));
    size_t at = nodes_.size();
    nodes_.emplace_back(rel, last_part(rel));
    nodes_[parent].children.push_back(at);
    return at;
}

// Paths come in reverse order, a directory after everything below it: a
// path is either a directory on the way to one before it, or new.
void Removal::add(size_t rank) {
    std::string_view rel = paths_[rank];
    auto it = index_.find(rel);
    nodes_[it != index_.end() ? it->second : attach(rel)].rank = rank;
}

const KnownEntry *Removal::expected(const std::string &rel) const {
    if (!checks_.expect) return checks_.expect_lookup && checks_.expect_lookup->find_known(rel, looked_up_) ? &looked_up_ : nullptr;
    auto it = checks_.expect->find(rel);
    return it == checks_.expect->end() ? nullptr : &it->second;
}

void Removal::run(int top) {
    if (top >= 0)
        empty(0, top);
    else
        below(0, "");
}

void Removal::below(size_t at, const std::string &reason) {
    for (size_t c : nodes_[at].children) {
        const Node &n = nodes_[c];
        if (n.rank != kNone) {
            if (reason.empty())
                gone_.push_back(n.rank);
            else
                kept(n.rank, reason);
        }
        below(c, reason);
    }
}

void Removal::empty(size_t at, int fd) {
    const std::vector<size_t> &children = nodes_[at].children;
    if (children.size() < 2) {
        for (size_t c : children)
            if (!stopped_) child(c, fd);
        return;
    }
    // Each entry's inode as expected; when a path has none, as the
    // directory lists it (a path the listing lacks goes last: it is gone,
    // or its removal says why not). A directory only on the way with
    // neither goes first.
    struct Order {
        uint64_t ino;
        bool known;
        size_t node;
    };
    std::vector<Order> order;
    order.reserve(children.size());
    bool unknown = false;
    for (size_t c : children) {
        const Node &n = nodes_[c];
        const KnownEntry *k = expected(n.rank != kNone ? paths_[n.rank] : std::string(n.rel));
        bool known = k && k->has_inode;
        order.push_back({known ? k->entry.ino : 0, known, c});
        unknown = unknown || (!known && n.rank != kNone);
    }
    std::vector<NamedInode> listed;
    if (unknown && names_by_inode(fd, listed)) {
        std::unordered_map<std::string_view, uint64_t> inodes;
        inodes.reserve(listed.size());
        for (const NamedInode &l : listed) inodes.emplace(l.name, l.ino);
        for (Order &o : order) {
            if (o.known) continue;
            auto it = inodes.find(nodes_[o.node].name);
            o.ino = it != inodes.end() ? it->second : std::numeric_limits<uint64_t>::max();
        }
    }
    std::stable_sort(order.begin(), order.end(), [](const Order &a, const Order &b) { return a.ino < b.ino; });
    for (const Order &o : order) {
        if (stopped_) return;
        child(o.node, fd);
    }
}

void Removal::child(size_t at_node, int at) {
    Node &n = nodes_[at_node];
    const std::string name(n.name);
    if (!n.children.empty()) {
        const std::string rel(n.rel);
        UniqueFd fd = open_directory_at(at, name);
        struct stat st;
        if (!fd) {
            int err = errno;
            bool link = (err == ELOOP || err == ENOTDIR) &&
                        fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            // Nothing can be below a missing directory or a file.
            if (link)
                below(at_node, "a link on the way (" + rel + ")");
            else if (err == ENOENT || err == ENOTDIR)
                below(at_node, "");
            else
                below(at_node, std::strerror(err));
        } else if (fstat(fd.get(), &st) != 0) {
            below(at_node, std::strerror(errno));
        } else if (const KnownEntry *k = expected(rel);
                   k && k->has_inode && Inode(k->entry.dev, k->entry.ino) != inode_of(st)) {
            below(at_node, "another directory on the way (" + rel + ")");
        } else {
            n.entered = true;
            n.inode = inode_of(st);
            empty(at_node, fd.get());
        }
    }
    if (n.rank != kNone && !stopped_) {
        remove(n, at);
        step();
    }
}

void Removal::remove(const Node &n, int at) {
    const std::string name(n.name);
    struct stat st;
    if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            gone_.push_back(n.rank);
        else
            kept(n.rank, std::strerror(errno));
        return;
    }
    bool is_dir = S_ISDIR(st.st_mode);
    // Checked as late as can be: the last look before unlinkat.
    if (const KnownEntry *k = expected(paths_[n.rank])) {
        if (std::string why = difference(*k, st); !why.empty()) {
            kept(n.rank, why);
            return;
        }
    }
    // The directory emptied must be the one that goes.
    if (is_dir && n.entered && inode_of(st) != n.inode) {
        kept(n.rank, "replaced by another directory");
        return;
    }
    if (unlinkat(at, name.c_str(), is_dir ? AT_REMOVEDIR : 0) == 0) {
        removed_.push_back(n.rank);
    } else if (errno == ENOENT) {
        gone_.push_back(n.rank);
    } else {
        int err = errno;
        UniqueFd dir = is_dir ? open_directory_at(at, name) : UniqueFd();
        kept(n.rank, not_removed(err, dir.get()));
    }
}

void Removal::answer(RemovalResult &result) const {
    auto paths = [this](std::vector<size_t> ranks) {
        std::sort(ranks.begin(), ranks.end());
        std::vector<std::string> out;
        out.reserve(ranks.size());
        for (size_t r : ranks) out.push_back(paths_[r]);
        return out;
    };
    result.removed_count = removed_.size();
    result.gone_count = gone_.size();
    if (!checks_.tally) {
        result.removed = paths(removed_);
        result.gone = paths(gone_);
    }
    std::vector<std::pair<size_t, std::string>> kept = kept_;
    std::sort(kept.begin(), kept.end());
    for (auto &k : kept) result.kept.push_back({paths_[k.first], std::move(k.second)});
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
    // Each outcome is answered in reverse lexical order of path, every path
    // before the one that is its directory ("a/b" > "a"), as a caller that
    // removes in batches gives them already; duplicates count once.
    std::vector<std::string> sorted;
    bool ordered = true;
    for (size_t i = 1; i < paths.size() && ordered; ++i) ordered = paths[i - 1] > paths[i];
    if (!ordered) {
        sorted = paths;
        std::sort(sorted.begin(), sorted.end(), std::greater<std::string>());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    }
    const std::vector<std::string> &order = ordered ? paths : sorted;
    bool with_top = false;
    Removal removal(checks, order);
    for (size_t rank = 0; rank < order.size(); ++rank) {
        if (order[rank] == kTop)
            with_top = true;
        else if (std::string problem = relative_path_problem(order[rank]); !problem.empty())
            removal.kept(rank, "refused: " + problem);
        else
            removal.add(rank);
    }
    PinnedDir pinned;
    if (HostError e = pin_directory(top, "open directory", top, checks.identity, pinned); e && e.err() != ENOENT)
        return e;
    removal.run(pinned.dir ? pinned.dir.get() : -1);
    removal.answer(result);
    result.stopped = removal.stopped();
    if (with_top && !result.stopped) {
        if (pinned.dir)
            remove_top(pinned, result);
        else
            result.gone.push_back(kTop);
        // The top's outcome, counted too.
        if (!result.removed.empty() && result.removed.back() == kTop) ++result.removed_count;
        if (!result.gone.empty() && result.gone.back() == kTop) ++result.gone_count;
    }
    return {};
}

}  // namespace qiv
