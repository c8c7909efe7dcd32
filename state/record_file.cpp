#include "state/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/full_write.h"
#include "common/path_parts.h"
#include "common/replace_at.h"
#include "common/unique_fd.h"
#include "common/whole_file.h"
#include "state/tree_path.h"

namespace qiv {

namespace {

constexpr mode_t kDirMode = 0755;
constexpr mode_t kRecordMode = 0644;
constexpr mode_t kPrivateMode = 0600;

// A record path split as grandparent / dir / name.
struct RecordPath {
    std::string grandparent;
    std::string dir_name;
    std::string dir;  // grandparent/dir_name, for messages
    std::string name;
};

bool bad_name(const std::string &name) { return name.empty() || name == "." || name == ".."; }

// Why path cannot be a record's ("" when it can): it must be absolute and
// end in a name inside a directory other than "/".
std::string record_path_problem(const std::string &path, RecordPath &p) {
    if (path.empty() || path[0] != '/') return "not an absolute path";
    p.name = last_part(path);
    p.dir = parent_part(path);
    if (bad_name(p.name) || p.dir == "/") return "not a file inside a directory of its own";
    p.dir_name = last_part(p.dir);
    p.grandparent = parent_part(p.dir);
    if (bad_name(p.dir_name)) return "not a file inside a directory of its own";
    return "";
}

// Why st is not a record directory's status ("" when it is).
std::string directory_problem(const struct stat &st, const std::string &dir) {
    if (st.st_uid != 0) return dir + " is not root's";
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return dir + " is writable by others than root";
    return "";
}

// Opens the directory that holds the record directory: with within, pinned
// from "/" and refused unless it is that directory.
HostError open_above(const RecordPath &p, const char *doing, const std::string &path, const Within &within,
                     UniqueFd &above) {
    if (within) {
        PinnedDir pinned;
        if (HostError e = pin_directory(p.grandparent, doing, path, within, pinned)) return e;
        above = std::move(pinned.dir);
        return {};
    }
    above = UniqueFd(open(p.grandparent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!above) return HostError::from_errno(doing, path);
    return {};
}

// Opens the record directory (never through a link) below above and checks
// it; makes it first when create is set and it is absent.
HostError open_record_dir(const RecordPath &p, const char *doing, const std::string &path, bool create,
                          int above, UniqueFd &dir) {
    bool made = false;
    dir = open_directory_at(above, p.dir_name);
    if (!dir && errno == ENOENT && create) {
        if (mkdirat(above, p.dir_name.c_str(), kDirMode) != 0 && errno != EEXIST)
            return HostError::from_errno("create directory", p.dir);
        dir = open_directory_at(above, p.dir_name);
        made = static_cast<bool>(dir);
    }
    if (!dir) {
        int err = errno;
        struct stat st;
        if ((err == ELOOP || err == ENOTDIR) &&
            fstatat(above, p.dir_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            return HostError(doing, path, err, p.dir + " is a link");
        return HostError(doing, path, err);
    }
    // Whoever owns the parent could have swapped in a directory of theirs
    // since mkdirat: the checks below are on what was opened.
    if (made && (fchown(dir.get(), 0, 0) != 0 || fchmod(dir.get(), kDirMode) != 0))
        return HostError::from_errno("set the owner and mode of directory", p.dir);
    struct stat st;
    if (fstat(dir.get(), &st) != 0) return HostError::from_errno(doing, path);
    if (std::string problem = directory_problem(st, p.dir); !problem.empty())
        return HostError(doing, path, 0, problem);
    return {};
}

// Why the open record file with status st cannot be trusted ("" when it can).
std::string file_problem(const struct stat &st, const std::string &path) {
    if (!S_ISREG(st.st_mode)) return path + " is not a regular file";
    if (st.st_uid != 0) return path + " is not root's";
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return path + " is writable by others than root";
    // A second name: some other file of root's linked in here.
    if (st.st_nlink != 1) return path + " has " + std::to_string(st.st_nlink) + " links";
    return "";
}

HostError checked_path(const std::string &path, const char *doing, RecordPath &p) {
    if (std::string problem = record_path_problem(path, p); !problem.empty())
        return HostError(doing, path, EINVAL, problem);
    return {};
}

// checked_path, open_above and open_record_dir in one: the record
// directory opened in dir, the one above it kept in keep_above when given.
HostError open_record_place(const std::string &path, const char *doing, bool create, const Within &within,
                            RecordPath &p, UniqueFd &dir, UniqueFd *keep_above = nullptr) {
    if (HostError e = checked_path(path, doing, p)) return e;
    UniqueFd above;
    if (HostError e = open_above(p, doing, path, within, above)) return e;
    if (HostError e = open_record_dir(p, doing, path, create, above.get(), dir)) return e;
    if (keep_above) *keep_above = std::move(above);
    return {};
}

// A writer of data, for the overloads that take the whole text.
RecordWriter data_writer(const std::string &data) {
    return [&data](int fd) { return write_all(fd, data.data(), data.size()); };
}

mode_t record_mode(bool private_record) { return private_record ? kPrivateMode : kRecordMode; }

}  // namespace

HostError write_record(const std::string &path, const std::string &data, bool private_record,
                       const Within &within) {
    return write_record(path, data_writer(data), private_record, within);
}

HostError write_record(const std::string &path, const RecordWriter &write, bool private_record,
                       const Within &within) {
    const char *doing = "write record";
    RecordPath p;
    UniqueFd dir;
    if (HostError e = open_record_place(path, doing, true, within, p, dir)) return e;
    FileLook look;
    look.mode = record_mode(private_record);
    if (!replace_at(dir.get(), p.name, write, look)) return HostError::from_errno(doing, path);
    return {};
}

HostError append_record(const std::string &path, const std::string &data, bool private_record) {
    return append_record(path, data_writer(data), private_record);
}

HostError append_record(const std::string &path, const RecordWriter &write, bool private_record) {
    const char *doing = "append to record";
    RecordPath p;
    UniqueFd dir;
    if (HostError e = open_record_place(path, doing, true, {}, p, dir)) return e;
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    const mode_t mode = record_mode(private_record);
    UniqueFd fd(openat(dir.get(), p.name.c_str(), flags | O_CREAT | O_EXCL, mode));
    bool made = static_cast<bool>(fd);
    if (!fd && errno == EEXIST) fd = UniqueFd(openat(dir.get(), p.name.c_str(), flags));
    if (!fd) {
        if (errno == ELOOP) return HostError(doing, path, ELOOP, path + " is a link");
        return HostError::from_errno(doing, path);
    }
    if (made && fchown(fd.get(), 0, 0) != 0) return HostError::from_errno(doing, path);
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return HostError::from_errno(doing, path);
    if (std::string problem = file_problem(st, path); !problem.empty()) return HostError(doing, path, 0, problem);
    if ((st.st_mode & 07777) != mode && fchmod(fd.get(), mode) != 0) return HostError::from_errno(doing, path);
    if (!write(fd.get()) || fsync(fd.get()) != 0 || !fd.close())
        return HostError::from_errno(doing, path);
    // A new name lasts once its directory is synced too.
    if (made && fsync(dir.get()) != 0) return HostError::from_errno(doing, path);
    return {};
}

namespace {

// The record at path opened for reading and checked, its status in st.
HostError open_record(const std::string &path, const Within &within, UniqueFd &fd, struct stat &st) {
    const char *doing = "read record";
    RecordPath p;
    UniqueFd dir;
    if (HostError e = open_record_place(path, doing, false, within, p, dir)) return e;
    fd = UniqueFd(openat(dir.get(), p.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ELOOP) return HostError(doing, path, ELOOP, path + " is a link");
        return HostError::from_errno(doing, path);
    }
    if (fstat(fd.get(), &st) != 0) return HostError::from_errno(doing, path);
    if (std::string problem = file_problem(st, path); !problem.empty()) return HostError(doing, path, 0, problem);
    return {};
}

}  // namespace

HostError read_record(const std::string &path, std::string &data, const Within &within, struct stat *status) {
    UniqueFd fd;
    struct stat st;
    if (HostError e = open_record(path, within, fd, st)) return e;
    if (!read_to_end(fd.get(), static_cast<uint64_t>(st.st_size), data))
        return HostError::from_errno("read record", path);
    if (status) *status = st;
    return {};
}

HostError read_record(const std::string &path, const std::function<bool(std::string_view piece)> &block,
                      const Within &within, struct stat *status) {
    UniqueFd fd;
    struct stat st;
    if (HostError e = open_record(path, within, fd, st)) return e;
    if (status) *status = st;
    std::vector<char> buffer(size_t{256} << 10);
    for (;;) {
        ssize_t n = read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return HostError::from_errno("read record", path);
        if (n == 0) return {};
        if (!block(std::string_view(buffer.data(), static_cast<size_t>(n)))) return {};
    }
}

HostError record_status(const std::string &path, struct stat &st, const Within &within) {
    UniqueFd fd;
    return open_record(path, within, fd, st);
}

HostError remove_record(const std::string &path, bool also_dir, const Within &within) {
    const char *doing = "remove record";
    RecordPath p;
    UniqueFd above, dir;
    if (HostError e = open_record_place(path, doing, false, within, p, dir, &above))
        return e.err() == ENOENT ? HostError() : e;  // nothing to remove
    if (unlinkat(dir.get(), p.name.c_str(), 0) != 0 && errno != ENOENT)
        return HostError::from_errno(doing, path);
    if (!also_dir) return {};
    // Kept when something else is still in it.
    if (unlinkat(above.get(), p.dir_name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT &&
        errno != ENOTEMPTY && errno != EEXIST)
        return HostError::from_errno("remove directory", p.dir);
    return {};
}

}  // namespace qiv
