/*
 * Walks an absolute path from "/" one name at a time, holding a descriptor for the directory
 * reached and a queue of names still to go. A link that passes the ownership checks puts the names
 * of its target at the front of that queue, so they go through the same checks as the rest. The
 * second pin_directory runs the first and then compares the device and inode it found with those
 * expected.
 */
#include "state/pinned_dir.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "common/path_parts.h"

namespace qiv {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path's links

// The names of path put first in todo, the next to walk.
void push_components(const std::string &path, std::deque<std::string> &todo) {
    std::vector<std::string> names = path_names(path);
    // Inserted as one block at the front, so the names keep their order and come before what is
    // still queued.
    todo.insert(todo.begin(), names.begin(), names.end());
}

std::string join(const std::string &dir, const std::string &name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

UniqueFd open_root() { return UniqueFd(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

}  // namespace

HostError pin_directory(const std::string &path, const std::string &doing, const std::string &shown,
                        PinnedDir &pinned) {
    // Cleared first, and dir is set only once the walk is over: after a failure on the way dir is
    // empty, though parent and name may hold an earlier step's values.
    pinned = PinnedDir();
    auto refuse = [&](int err, const std::string &why) { return HostError(doing, shown, err, why); };
    if (path.empty() || path[0] != '/') return refuse(EINVAL, path + " is not an absolute path");
    std::deque<std::string> todo;
    push_components(path, todo);
    UniqueFd cur = open_root();
    if (!cur) return HostError::from_errno(doing, shown);
    std::string where = "/";  // what has been walked, for messages
    int links = 0;
    while (!todo.empty()) {
        std::string part = todo.front();
        todo.pop_front();
        if (part == ".") continue;
        std::string next_path = part == ".." ? std::string(parent_part(where)) : join(where, part);
        UniqueFd next(openat(cur.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            // Saved here because the fstatat below may overwrite errno.
            int err = errno;
            struct stat st;
            bool is_link = (err == ELOOP || err == ENOTDIR) &&
                           fstatat(cur.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            if (!is_link) {
                if (err == ENOTDIR) return refuse(err, next_path + " is not a directory");
                return HostError(doing, shown, err);
            }
            // With nothing left to walk, the link is the directory asked for itself, which is
            // refused whoever owns it.
            if (todo.empty()) return refuse(ELOOP, next_path + " is a symbolic link");
            // Only root could have put it there and only root can change it.
            if (st.st_uid != 0)
                return refuse(ELOOP, "the symbolic link " + next_path + " belongs to uid " +
                                         std::to_string(st.st_uid) + ", not to root");
            struct stat holder;
            // The link's own uid is not enough: the owner of a directory can rename entries into
            // place there, root's links among them.
            if (fstat(cur.get(), &holder) != 0) return HostError::from_errno(doing, shown);
            if (holder.st_uid != 0)
                return refuse(ELOOP, "the symbolic link " + next_path + " is in " + where +
                                         ", a directory not root's");
            // Counted over the whole walk, so links that lead to each other end here: the 40th is
            // followed, the 41st refused.
            if (++links > kMaxLinks) return refuse(ELOOP, path + " passes through too many symbolic links");
            std::string text(PATH_MAX, '\0');
            ssize_t n = readlinkat(cur.get(), part.c_str(), &text[0], text.size());
            if (n < 0) return HostError::from_errno(doing, shown);
            text.resize(static_cast<size_t>(n));
            if (!text.empty() && text[0] == '/') {
                cur = open_root();
                if (!cur) return HostError::from_errno(doing, shown);
                where = "/";
            }
            // A relative target goes on from cur, which still is the directory holding the link.
            // With /srv/a/b and a pointing to ../data, the queue becomes "..", "data", "b" and the
            // walk ends in /data/b.
            push_components(text, todo);
            continue;
        }
        // ".." leaves no name to remove the directory by.
        pinned.parent = part == ".." ? UniqueFd() : std::move(cur);
        pinned.name = part == ".." ? "" : part;
        cur = std::move(next);
        where = next_path;
    }
    struct stat st;
    if (fstat(cur.get(), &st) != 0) return HostError::from_errno(doing, shown);
    pinned.dir = std::move(cur);
    pinned.dev = static_cast<uint64_t>(st.st_dev);
    pinned.ino = static_cast<uint64_t>(st.st_ino);
    pinned.uid = st.st_uid;
    pinned.gid = st.st_gid;
    return {};
}

HostError pin_directory(const std::string &path, const std::string &doing, const std::string &shown,
                        const std::optional<DirIdentity> &want, PinnedDir &pinned) {
    if (HostError e = pin_directory(path, doing, shown, pinned)) return e;
    // The error number is 0 because no system call failed. By now pinned is filled, so a caller
    // must go by the returned error.
    if (want && *want != DirIdentity(pinned.dev, pinned.ino))
        return HostError(doing, shown, 0,
                         path + " is not the directory recorded (device " + std::to_string(want->first) +
                             ", inode " + std::to_string(want->second) + ")");
    return {};
}

}  // namespace qiv
