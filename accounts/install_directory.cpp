#include "accounts/install_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/unique_fd.h"

namespace qiv {

namespace {

constexpr mode_t kDirectoryMode = 0755;

bool is_directory(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

HostError make_directory(const std::string &dir, int uid, int gid) {
    std::string path = dir;
    // A trailing slash would make the final open follow a link.
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    for (std::string::size_type at = path.find('/', 1); at != std::string::npos;
         at = path.find('/', at + 1)) {
        if (path[at - 1] == '/') continue;  // "//" names no new component
        std::string parent = path.substr(0, at);
        if (mkdir(parent.c_str(), kDirectoryMode) == 0 || errno == EEXIST) continue;
        int err = errno;
        if (!is_directory(parent)) return HostError("create directory", dir, err);
    }
    if (mkdir(path.c_str(), kDirectoryMode) != 0 && errno != EEXIST)
        return HostError::from_errno("create directory", dir);
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        int err = errno;
        struct stat st;  // a link gives ELOOP, or ENOTDIR as O_DIRECTORY is checked first
        if ((err == ELOOP || err == ENOTDIR) && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return HostError("use directory", dir, err, "it is a symbolic link");
        return HostError(err == ENOTDIR ? "create directory" : "open directory", dir, err);
    }
    if (fchmod(fd.get(), kDirectoryMode) != 0)
        return HostError::from_errno("set the mode of directory", dir);
    if (fchown(fd.get(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0)
        return HostError::from_errno("set the owner of directory", dir);
    return {};
}

}  // namespace qiv
