/*
 * Takes a lock that lasts as long as the process, by keeping the locked descriptor in a variable
 * of the file's own. The directory and then the lock file are opened and checked through their
 * descriptors before flock is tried, and the pid is written only by the run that got the lock.
 */
#include "state/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "common/unique_fd.h"
#include "common/path_parts.h"

namespace qiv {

namespace {

// Held until the process ends.
UniqueFd held;

}  // namespace

HostError take_run_lock(const std::string &path, pid_t &holder) {
    holder = 0;
    if (held) return {};
    std::string dir = directory_of(path);
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return HostError::from_errno("create directory", dir);
    UniqueFd dir_fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!dir_fd || fstat(dir_fd.get(), &st) != 0) return HostError::from_errno("open directory", dir);
    if (st.st_uid != 0 || (st.st_mode & 022) != 0)
        return HostError("lock", path, EPERM, dir + " is not a directory of root's that only root can write");
    std::string name(last_part(path));
    // O_CLOEXEC matters for the lock too: a program started with a copy of this descriptor would
    // keep it locked after this process ended.
    UniqueFd fd(openat(dir_fd.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd || fstat(fd.get(), &st) != 0) return HostError::from_errno("open", path);
    if (!S_ISREG(st.st_mode) || st.st_uid != 0 || st.st_nlink != 1)
        return HostError("lock", path, EPERM, path + " is not a plain file of root's");
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        // The last byte stays zero to end the text for atol. With nothing to read, as between the
        // other run's truncation and its write, holder stays 0.
        char buffer[32] = {0};
        ssize_t n = pread(fd.get(), buffer, sizeof buffer - 1, 0);
        if (n > 0) holder = static_cast<pid_t>(std::atol(buffer));
        return HostError("lock", path, err);
    }
    std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd.get(), 0) != 0 || pwrite(fd.get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
        return HostError::from_errno("write", path);
    // Until this move a failure closes fd on return, which also lets go of the lock.
    held = std::move(fd);
    return {};
}

}  // namespace qiv
