/*
 * Walks down from "/" one name at a time, making each directory if it is missing and opening it
 * relative to its parent's descriptor. The last descriptor reached is the target, and mode and
 * owner are set through it, so swapping the path after the open cannot redirect them. A failure
 * returns at once and leaves directories already made in place.
 */
#include "accounts/install_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/path_parts.h"
#include "common/unique_fd.h"

namespace qiv {

namespace {

constexpr mode_t kDirectoryMode = 0755;

// O_NOFOLLOW guards only the final component, so name must be a single one.
UniqueFd open_directory(int at, const char *name) {
    return UniqueFd(openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

HostError make_directory(const std::string &path, const std::string &dir, int uid, int gid,
                         bool must_create) {
    UniqueFd current = open_directory(AT_FDCWD, "/");
    if (!current) return HostError::from_errno("open directory", "/");
    std::vector<std::string> names = path_names(path);
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string &name = names[i];
        bool last = i + 1 == names.size();
        if (mkdirat(current.get(), name.c_str(), kDirectoryMode) != 0) {
            if (errno != EEXIST) return HostError::from_errno("create directory", dir);
            if (last && must_create)
                return HostError("create directory", dir, EEXIST,
                                 "it was made by someone else since it was found missing");
        }
        UniqueFd next = open_directory(current.get(), name.c_str());
        if (!next) {
            // Saved first, since fstatat may overwrite errno.
            int err = errno;
            struct stat st;  // a link gives ELOOP, or ENOTDIR as O_DIRECTORY is checked first
            if ((err == ELOOP || err == ENOTDIR) &&
                fstatat(current.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                return HostError("use directory", dir, err, "it is a symbolic link");
            return HostError(err == ENOTDIR ? "create directory" : "open directory", dir, err);
        }
        current = std::move(next);
    }
    // The umask cuts mkdirat's mode (under 077, 0755 becomes 0700), and an existing directory
    // keeps its own, so the target's is set here.
    if (fchmod(current.get(), kDirectoryMode) != 0)
        return HostError::from_errno("set the mode of directory", dir);
    if (fchown(current.get(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0)
        return HostError::from_errno("set the owner of directory", dir);
    return {};
}

}  // namespace qiv
