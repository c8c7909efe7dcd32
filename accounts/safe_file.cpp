#include "accounts/safe_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "common/full_write.h"
#include "common/unique_fd.h"

namespace qiv {

namespace {

// Removes a temporary file unless it was put in place.
class TempName {
public:
    explicit TempName(std::string path) : path_(std::move(path)) {}
    TempName(const TempName &) = delete;
    TempName &operator=(const TempName &) = delete;
    ~TempName() {
        if (path_.empty()) return;
        int saved = errno;
        unlink(path_.c_str());
        errno = saved;
    }
    const char *c_str() const { return path_.c_str(); }
    void keep() { path_.clear(); }

private:
    std::string path_;
};

// A rename is durable only once its directory entry is on disk.
bool sync_directory(const std::string &dir) {
    UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return false;
    if (fsync(fd.get()) != 0) return false;
    return fd.close();
}

HostError write_error(const std::string &path) { return HostError::from_errno("write", path); }

// The steps of replace_file; false with errno set.
bool write_replacement(const std::string &path, std::initializer_list<std::string_view> content,
                       const struct stat &like) {
    std::vector<char> name(path.begin(), path.end());
    for (char c : std::string("+XXXXXX")) name.push_back(c);
    name.push_back('\0');
    UniqueFd fd(mkostemp(name.data(), O_CLOEXEC));
    if (!fd) return false;
    TempName temp(name.data());
    // Owner first: chown may clear set-id bits that the mode then restores.
    if (fchown(fd.get(), like.st_uid, like.st_gid) != 0) return false;
    if (fchmod(fd.get(), like.st_mode & 07777) != 0) return false;
    for (std::string_view part : content)
        if (!write_all(fd.get(), part.data(), part.size())) return false;
    if (fsync(fd.get()) != 0 || !fd.close()) return false;
    if (rename(temp.c_str(), path.c_str()) != 0) return false;
    temp.keep();
    return sync_directory(directory_of(path));
}

// The steps of append_line; false with errno set.
bool append_checked(const std::string &path, const std::string &line) {
    bool created = false;
    UniqueFd fd(open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY));
    if (!fd && errno == ENOENT) {
        fd = UniqueFd(open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        created = static_cast<bool>(fd);
    }
    if (!fd) return false;
    TempName remove_if_new(created ? path : std::string());

    struct stat st;
    if (fstat(fd.get(), &st) != 0) return false;
    if (created && fchmod(fd.get(), 0644) != 0) return false;  // whatever the umask

    std::string text;
    char last = '\n';
    if (st.st_size > 0 && pread(fd.get(), &last, 1, st.st_size - 1) != 1) return false;
    if (last != '\n') text += '\n';  // never glue the entry to an unterminated line
    text += line;

    if (!write_all(fd.get(), text.data(), text.size()) || fsync(fd.get()) != 0) {
        int saved = errno;
        // Nothing partial may stay: cut back to the previous end.
        if (!created && ftruncate(fd.get(), st.st_size) == 0) fsync(fd.get());
        errno = saved;
        return false;
    }
    if (!fd.close()) return false;
    if (created) {
        remove_if_new.keep();
        return sync_directory(directory_of(path));
    }
    return true;
}

}  // namespace

std::string directory_of(const std::string &path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

HostError read_file(const std::string &path, std::string &content, struct stat &st) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd || fstat(fd.get(), &st) != 0) return HostError::from_errno("read", path);
    // Read straight into the string, sized from fstat; a file that grows
    // meanwhile is still read to its end.
    content.assign(static_cast<size_t>(st.st_size) + 1, '\0');
    size_t used = 0;
    for (;;) {
        if (used == content.size()) content.resize(content.size() * 2);
        ssize_t n = read(fd.get(), &content[used], content.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return HostError::from_errno("read", path);
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    content.resize(used);
    return {};
}

HostError replace_file(const std::string &path, std::initializer_list<std::string_view> content,
                       const struct stat &like) {
    if (!write_replacement(path, content, like)) return write_error(path);
    return {};
}

HostError keep_copy(const std::string &path, const std::string &keep, const std::string &content,
                    const struct stat &like) {
    // A run killed between making keep and replacing path left them one
    // file: keep already holds the current content (and a rename between
    // two links of one file would do nothing and leave staged behind).
    struct stat now, kept;
    if (stat(path.c_str(), &now) == 0 && stat(keep.c_str(), &kept) == 0 && now.st_dev == kept.st_dev &&
        now.st_ino == kept.st_ino)
        return {};
    // link() cannot replace an existing name, so link to a private name and
    // rename that over keep: keep is always either the old or the new file.
    std::string staged = keep + "+" + std::to_string(getpid());
    unlink(staged.c_str());  // a leftover of a killed run with the same pid
    if (link(path.c_str(), staged.c_str()) != 0) return replace_file(keep, {content}, like);
    TempName temp(staged);
    if (rename(temp.c_str(), keep.c_str()) != 0) return write_error(keep);
    temp.keep();
    if (!sync_directory(directory_of(keep))) return write_error(keep);
    return {};
}

HostError append_line(const std::string &path, const std::string &line) {
    if (!append_checked(path, line)) return write_error(path);
    return {};
}

}  // namespace qiv
