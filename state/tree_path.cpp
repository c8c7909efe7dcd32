#include "state/tree_path.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/path_parts.h"

namespace qiv {

UniqueFd open_directory_at(int at, const std::string &name) {
    return UniqueFd(openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::string relative_path_problem(const std::string &rel) {
    if (rel.empty()) return "an empty path";
    if (rel[0] == '/') return "not a relative path";
    for (const std::string &c : path_components(rel))
        if (c.empty() || c == "." || c == "..") return "a \"" + c + "\" component in the path";
    return "";
}

std::vector<std::string> path_components(const std::string &rel) { return split_path(rel); }

std::string ParentDir::why() const {
    if (link) return "a link on the way (" + stopped_at + ")";
    return std::strerror(err);
}

ParentDir open_parent(int top, const std::string &rel) {
    ParentDir p;
    std::vector<std::string> parts = path_components(rel);
    p.last = parts.back();
    parts.pop_back();
    int at = top;
    for (const std::string &name : parts) {
        p.stopped_at += (p.stopped_at.empty() ? "" : "/") + name;
        UniqueFd next = open_directory_at(at, name);
        if (!next) {
            p.err = errno;
            // A link gives ELOOP, or ENOTDIR when O_DIRECTORY is checked first.
            struct stat st;
            p.link = (p.err == ELOOP || p.err == ENOTDIR) &&
                     fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            if (p.link) p.err = ELOOP;
            p.dir = UniqueFd();
            return p;
        }
        p.dir = std::move(next);
        at = p.dir.get();
    }
    if (!p.dir) {
        // The top itself: a descriptor of our own, so the caller may close it.
        p.dir = UniqueFd(fcntl(top, F_DUPFD_CLOEXEC, 0));
        if (!p.dir) p.err = errno;
    }
    return p;
}

std::string shown_path(const std::string &top, const std::string &rel) {
    if (!top.empty() && top.back() == '/') return top + rel;
    return top + "/" + rel;
}

}  // namespace qiv
