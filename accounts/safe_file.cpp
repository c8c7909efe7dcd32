#include "accounts/safe_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/full_write.h"
#include "common/replace_at.h"
#include "common/unique_fd.h"

namespace qiv {

namespace {

// NAME+XXXXXX: the temporary name remove_leftovers knows.
constexpr char kAccountTempMark[] = "+";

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

HostError write_error(const std::string &path) { return HostError::from_errno("write", path); }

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
        return sync_directory_of(path);
    }
    return true;
}

}  // namespace

HostError replace_file(const std::string &path, std::initializer_list<std::string_view> content,
                       const struct stat &like) {
    FileLook look;
    look.mode = like.st_mode;
    look.uid = like.st_uid;
    look.gid = like.st_gid;
    auto write = [&content](int fd) {
        for (std::string_view part : content)
            if (!write_all(fd, part.data(), part.size())) return false;
        return true;
    };
    if (!replace_at(AT_FDCWD, path, write, look, kAccountTempMark)) return write_error(path);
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
    if (!sync_directory_of(keep)) return write_error(keep);
    return {};
}

HostError append_line(const std::string &path, const std::string &line) {
    if (!append_checked(path, line)) return write_error(path);
    return {};
}

}  // namespace qiv
