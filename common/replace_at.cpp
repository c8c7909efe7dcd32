#include "common/replace_at.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "common/full_write.h"
#include "common/path_parts.h"
#include "common/unique_fd.h"

namespace qiv {

namespace {

constexpr int kAttempts = 100;

// Six characters no one can guess: a planted name cannot be in the way
// for long, and O_EXCL refuses whatever is.
std::string random_suffix(int attempt) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    uint8_t bytes[6];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        uint64_t mix = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 20) ^
                       (static_cast<uint64_t>(attempt) * 0x9e3779b97f4a7c15ull);
        for (uint8_t &b : bytes) {
            b = static_cast<uint8_t>(mix);
            mix = (mix >> 8) | (mix << 56);
        }
    }
    std::string out;
    for (uint8_t b : bytes) out += alphabet[b % (sizeof alphabet - 1)];
    return out;
}

// Removes the temporary file unless it was put in place.
class TempEntry {
public:
    TempEntry(int dir, std::string name) : dir_(dir), name_(std::move(name)) {}
    TempEntry(const TempEntry &) = delete;
    TempEntry &operator=(const TempEntry &) = delete;
    ~TempEntry() {
        if (name_.empty()) return;
        int saved = errno;
        unlinkat(dir_, name_.c_str(), 0);
        errno = saved;
    }
    const std::string &name() const { return name_; }
    void keep() { name_.clear(); }

private:
    int dir_;
    std::string name_;
};

// A path (dir AT_FDCWD) takes the plain rename(), the call a fault shim
// preloaded by the account tests watches; an open directory, renameat().
bool rename_in(int dir, const std::string &from, const std::string &to) {
    if (dir == AT_FDCWD) return rename(from.c_str(), to.c_str()) == 0;
    return renameat(dir, from.c_str(), dir, to.c_str()) == 0;
}

// The rename is durable once the directory's entry is on disk.
bool sync_dir(int dir, const std::string &name) {
    if (dir == AT_FDCWD) return sync_directory_of(name);
    return fsync(dir) == 0;
}

}  // namespace

bool replace_at(int dir, const std::string &name, const std::string &data, const FileLook &look,
                const char *mark) {
    return replace_at(dir, name, [&data](int fd) { return write_all(fd, data.data(), data.size()); }, look,
                      mark);
}

bool replace_at(int dir, const std::string &name, const std::function<bool(int fd)> &write, const FileLook &look,
                const char *mark) {
    UniqueFd fd;
    std::string temp_name;
    for (int attempt = 0; attempt < kAttempts && !fd; ++attempt) {
        temp_name = name + mark + random_suffix(attempt);
        fd = UniqueFd(
            openat(dir, temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd && errno != EEXIST) return false;
    }
    if (!fd) return false;  // EEXIST every time
    TempEntry temp(dir, temp_name);
    if (!write(fd.get())) return false;
    // Owner first: chown may clear set-id bits that the mode then restores.
    if (fchown(fd.get(), look.uid, look.gid) != 0) return false;
    if (fchmod(fd.get(), look.mode & 07777) != 0) return false;
    if (fsync(fd.get()) != 0 || !fd.close()) return false;
    if (!rename_in(dir, temp.name(), name)) return false;
    temp.keep();
    return sync_dir(dir, name);
}

bool sync_directory_of(const std::string &path) {
    UniqueFd fd(open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return false;
    if (fsync(fd.get()) != 0) return false;
    return fd.close();
}

}  // namespace qiv
