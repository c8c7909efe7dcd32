#include "packages/tree_removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>

#include "common/unique_fd.h"
#include "packages/directory_names.h"
#include "packages/tree_path.h"

namespace qiv {

namespace {

const char kTop[] = ".";

// The reason a directory that would not go is kept.
std::string not_removed(int err, int dir_fd) {
    std::vector<std::string> names;
    if ((err == ENOTEMPTY || err == EEXIST) && dir_fd >= 0 && directory_names(dir_fd, names))
        return "not empty: " + std::to_string(names.size()) +
               (names.size() == 1 ? " entry left" : " entries left");
    return std::strerror(err);
}

// Removes one entry below top (-1: top is absent) and notes the outcome.
void remove_entry(int top, const std::string &rel, RemovalResult &result) {
    if (std::string problem = relative_path_problem(rel); !problem.empty()) {
        result.kept.push_back({rel, "refused: " + problem});
        return;
    }
    if (top < 0) {
        result.gone.push_back(rel);
        return;
    }
    ParentDir parent = open_parent(top, rel);
    if (!parent.dir) {
        // Nothing can be below a missing directory or a file.
        if (parent.err == ENOENT || (parent.err == ENOTDIR && !parent.link))
            result.gone.push_back(rel);
        else
            result.kept.push_back({rel, parent.why()});
        return;
    }
    const char *name = parent.last.c_str();
    struct stat st;
    if (fstatat(parent.dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            result.gone.push_back(rel);
        else
            result.kept.push_back({rel, std::strerror(errno)});
        return;
    }
    bool is_dir = S_ISDIR(st.st_mode);
    if (unlinkat(parent.dir.get(), name, is_dir ? AT_REMOVEDIR : 0) == 0) {
        result.removed.push_back(rel);
    } else if (errno == ENOENT) {
        result.gone.push_back(rel);
    } else {
        int err = errno;
        UniqueFd dir = is_dir ? open_directory_at(parent.dir.get(), parent.last) : UniqueFd();
        result.kept.push_back({rel, not_removed(err, dir.get())});
    }
}

// Removes top itself through its parent directory, when it is empty.
void remove_top(const std::string &top, int top_fd, RemovalResult &result) {
    std::string path = top;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string::size_type slash = path.rfind('/');
    std::string parent_path = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") {
        result.kept.push_back({kTop, "refused: the directory has no name of its own to remove"});
        return;
    }
    UniqueFd parent(open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st, opened;
    if (!parent || fstatat(parent.get(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            result.gone.push_back(kTop);
        else
            result.kept.push_back({kTop, std::strerror(errno)});
        return;
    }
    if (S_ISLNK(st.st_mode)) {
        result.kept.push_back({kTop, "refused: " + last + " is a link"});
        return;
    }
    if (fstat(top_fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        result.kept.push_back({kTop, "refused: " + last + " is no longer the directory that was opened"});
        return;
    }
    if (unlinkat(parent.get(), last.c_str(), AT_REMOVEDIR) == 0)
        result.removed.push_back(kTop);
    else if (errno == ENOENT)
        result.gone.push_back(kTop);
    else
        result.kept.push_back({kTop, not_removed(errno, top_fd)});
}

}  // namespace

HostError remove_tree_entries(const std::string &top, const std::vector<std::string> &paths,
                              RemovalResult &result) {
    result = RemovalResult();
    // Reverse lexical order puts every path before the one that is its
    // directory ("a/b" > "a"); duplicates count once.
    std::set<std::string, std::greater<std::string>> order(paths.begin(), paths.end());
    bool with_top = order.erase(kTop) > 0;
    UniqueFd fd(open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd && errno != ENOENT) return HostError::from_errno("open directory", top);
    for (const std::string &rel : order) remove_entry(fd.get(), rel, result);
    if (with_top) {
        if (fd)
            remove_top(top, fd.get(), result);
        else
            result.gone.push_back(kTop);
    }
    return {};
}

}  // namespace qiv
