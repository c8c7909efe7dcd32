#include "state/backup_area.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string_view>
#include <utility>

#include "common/full_write.h"
#include "common/path_parts.h"
#include "common/unique_fd.h"
#include "state/pinned_dir.h"
#include "state/tree_path.h"
#include "state/tree_removal.h"
#include "state/tree_snapshot.h"

namespace qiv {

const char kBackupDirName[] = "backup";
const char kKeptRecordName[] = "manifest.before";

namespace {

const char kRecordName[] = "manifest";

HostError failed(const char *doing, const std::string &top, const std::string &rel) {
    return HostError::from_errno(doing, shown_path(top, rel));
}

// The tree's top, opened once from "/" (see pin_directory) and refused
// unless it is within (when given): its owner may have swapped another
// directory in since the run looked at it.
HostError open_top(const std::string &top, const Within &within, UniqueFd &fd) {
    PinnedDir pinned;
    if (HostError e = pin_directory(top, "open", top, within, pinned)) return e;
    fd = std::move(pinned.dir);
    return {};
}

// An absent top: nothing to do.
bool absent(const HostError &e) { return e.err() == ENOENT; }

// A directory of root's that only root can change: anything else inside a
// tree the product user owns may have been put there by that user.
bool roots_own(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & 022) == 0;
}

// Opens (with create, makes) name below at as a directory of root's with
// mode; errno EPERM when something else is there.
UniqueFd root_dir_at(int at, const char *name, mode_t mode, bool create) {
    if (create && mkdirat(at, name, mode) != 0 && errno != EEXIST) return UniqueFd();
    UniqueFd fd = open_directory_at(at, name);
    if (!fd) return fd;
    if (!roots_own(fd.get())) {
        errno = EPERM;
        return UniqueFd();
    }
    return fd;
}

UniqueFd record_dir(int top, bool create) { return root_dir_at(top, kRecordDirName, 0755, create); }

UniqueFd backup_dir(int top, bool create) {
    UniqueFd record = record_dir(top, create);
    if (!record) return record;
    return root_dir_at(record.get(), kBackupDirName, 0700, create);
}

// The directory in the backup area that mirrors rel's parent.
UniqueFd backup_parent(int backup, const std::string &rel, bool create) {
    std::vector<std::string> parts = path_components(rel);
    UniqueFd dir(fcntl(backup, F_DUPFD_CLOEXEC, 0));
    for (size_t i = 0; dir && i + 1 < parts.size(); ++i) dir = root_dir_at(dir.get(), parts[i].c_str(), 0700, create);
    return dir;
}

// A synced copy of name in from_dir as copy_name in to_dir, with the
// original's mode and owner.
bool copy_file(int from_dir, const char *name, const char *copy_name, int to_dir, const struct stat &st) {
    UniqueFd in(openat(from_dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in) return false;
    UniqueFd out(openat(to_dir, copy_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out) return false;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        if (!write_all(out.get(), buffer, static_cast<size_t>(n))) return false;
    }
    return fchown(out.get(), st.st_uid, st.st_gid) == 0 && fchmod(out.get(), st.st_mode & 07777) == 0 &&
           fsync(out.get()) == 0 && out.close();
}

// Whether the listed entry is a directory (asked of the entry itself when
// the listing does not say).
bool is_dir_at(int at, const NamedInode &entry) {
    if (entry.type != DT_UNKNOWN) return entry.type == DT_DIR;
    struct stat st;
    return fstatat(at, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// How many entries are below the directory dir, all the way down.
size_t count_below(int dir) {
    std::vector<NamedInode> names;
    names_by_inode(dir, names);
    size_t count = names.size();
    for (const NamedInode &entry : names) {
        if (!is_dir_at(dir, entry)) continue;
        if (UniqueFd below = open_directory_at(dir, entry.name)) count += count_below(below.get());
    }
    return count;
}

// Empties and removes the directory name below at, by descriptors: each
// directory's entries in the order of their inodes, so that the inode
// table and the blocks freed go in sequence. Each entry removed is told to
// removed().
bool remove_all(int at, const std::string &name, const std::function<void()> &removed) {
    UniqueFd dir = open_directory_at(at, name);
    if (!dir) {
        if (errno == ENOENT) return true;
        if ((errno == ENOTDIR || errno == ELOOP) && unlinkat(at, name.c_str(), 0) == 0) {
            removed();
            return true;
        }
        return false;
    }
    std::vector<NamedInode> names;
    if (!names_by_inode(dir.get(), names)) return false;
    bool ok = true;
    for (const NamedInode &entry : names) {
        if (!is_dir_at(dir.get(), entry)) {
            if (unlinkat(dir.get(), entry.name.c_str(), 0) == 0) {
                removed();
                continue;
            }
            if (errno == ENOENT) continue;
            if (errno != EISDIR) {
                ok = false;
                continue;
            }
        }
        ok = remove_all(dir.get(), entry.name, removed) && ok;
    }
    if (unlinkat(at, name.c_str(), AT_REMOVEDIR) == 0) {
        removed();
        return ok;
    }
    return errno == ENOENT && ok;
}

}  // namespace

HostError back_up_files(const std::string &top, const std::vector<std::string> &paths, size_t &kept,
                        const BackupProgress &progress, const Within &within) {
    kept = 0;
    for (const std::string &rel : paths)
        if (std::string problem = relative_path_problem(rel); !problem.empty())
            return HostError("back up", shown_path(top, rel), 0, problem);
    UniqueFd top_fd;
    if (HostError e = open_top(top, within, top_fd)) return e;
    UniqueFd backup = backup_dir(top_fd.get(), true);
    if (!backup) return failed("make the backup area", top, std::string(kRecordDirName) + "/" + kBackupDirName);
    // The paths by the directory that holds them, each directory's run
    // opened once in the tree and once in the backup area.
    std::vector<const std::string *> order;
    order.reserve(paths.size());
    for (const std::string &rel : paths) order.push_back(&rel);
    std::stable_sort(order.begin(), order.end(), [&](const std::string *a, const std::string *b) {
        return parent_part(*a) < parent_part(*b);
    });
    size_t done = 0;
    for (size_t first = 0; first < order.size();) {
        size_t end = first + 1;
        while (end < order.size() && parent_part(*order[end]) == parent_part(*order[first])) ++end;
        const std::string &lead = *order[first];
        ParentDir parent = open_parent(top_fd.get(), lead);
        if (!parent.dir && parent.err != ENOENT)
            return HostError("back up", shown_path(top, lead), parent.err, parent.why());
        // The regular files there, by inode.
        struct File {
            uint64_t ino;
            const std::string *rel;
            std::string name;
            struct stat st;
        };
        std::vector<File> files;
        for (size_t i = first; parent.dir && i < end; ++i) {
            const std::string &rel = *order[i];
            File f{0, &rel, std::string(last_part(rel)), {}};
            if (fstatat(parent.dir.get(), f.name.c_str(), &f.st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;
                return failed("back up", top, rel);
            }
            if (!S_ISREG(f.st.st_mode)) continue;
            f.ino = static_cast<uint64_t>(f.st.st_ino);
            files.push_back(std::move(f));
        }
        std::sort(files.begin(), files.end(), [](const File &a, const File &b) { return a.ino < b.ino; });
        UniqueFd into;
        if (!files.empty()) {
            into = backup_parent(backup.get(), lead, true);
            if (!into) return failed("make the backup of", top, lead);
        }
        size_t skipped = (end - first) - files.size();
        for (const File &f : files) {
            const char *name = f.name.c_str();
            // A copy kept already is older still: a run that completes one
            // that was killed keeps what was there before either began.
            bool made = linkat(parent.dir.get(), name, into.get(), name, 0) == 0 || errno == EEXIST;
            if (!made && errno != EXDEV && errno != EPERM) return failed("keep a link to", top, *f.rel);
            if (!made && !copy_file(parent.dir.get(), name, name, into.get(), f.st) && errno != EEXIST) {
                int err = errno;
                unlinkat(into.get(), name, 0);
                errno = err;
                return failed("keep a copy of", top, *f.rel);
            }
            ++kept;
            if (progress) progress(++done, paths.size());
        }
        for (size_t i = 0; i < skipped; ++i)
            if (progress) progress(++done, paths.size());
        first = end;
    }
    if (fsync(backup.get()) != 0) return failed("sync", top, std::string(kRecordDirName) + "/" + kBackupDirName);
    return {};
}

HostError restore_entry(const std::string &top, const std::string &rel, const EntryLook &look, bool &same_inode,
                        const Within &within) {
    same_inode = false;
    if (std::string problem = relative_path_problem(rel); !problem.empty())
        return HostError("restore", shown_path(top, rel), 0, problem);
    UniqueFd top_fd;
    if (HostError e = open_top(top, within, top_fd)) return e;
    ParentDir parent = open_parent(top_fd.get(), rel);
    if (!parent.dir) return HostError("restore", shown_path(top, rel), parent.err, parent.why());
    const int dir = parent.dir.get();
    const char *name = parent.last.c_str();
    struct stat live;
    bool present = fstatat(dir, name, &live, AT_SYMLINK_NOFOLLOW) == 0;

    if (look.type == 'd') {
        if (present && !S_ISDIR(live.st_mode)) {
            if (unlinkat(dir, name, 0) != 0) return failed("remove", top, rel);
            present = false;
        }
        if (!present && mkdirat(dir, name, 0700) != 0) return failed("make directory", top, rel);
        UniqueFd made = open_directory_at(dir, name);
        if (!made || fchown(made.get(), look.uid, look.gid) != 0 || fchmod(made.get(), look.mode) != 0)
            return failed("restore", top, rel);
        return {};
    }
    if (present && S_ISDIR(live.st_mode) && unlinkat(dir, name, AT_REMOVEDIR) != 0)
        return failed("remove the directory in the way of", top, rel);

    if (look.type == 'l') {
        // Made aside and renamed in, so the name is never missing.
        std::string aside = "." + parent.last + ".qivrestore";
        unlinkat(dir, aside.c_str(), 0);
        if (symlinkat(look.link_text.c_str(), dir, aside.c_str()) != 0 ||
            fchownat(dir, aside.c_str(), look.uid, look.gid, AT_SYMLINK_NOFOLLOW) != 0 ||
            renameat(dir, aside.c_str(), dir, name) != 0) {
            int err = errno;
            unlinkat(dir, aside.c_str(), 0);
            errno = err;
            return failed("restore the link", top, rel);
        }
        return {};
    }

    UniqueFd backup = backup_dir(top_fd.get(), false);
    UniqueFd from = backup ? backup_parent(backup.get(), rel, false) : UniqueFd();
    struct stat kept;
    if (!from || fstatat(from.get(), name, &kept, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(kept.st_mode))
        return HostError("restore", shown_path(top, rel), errno ? errno : ENOENT, "no copy was kept");
    // Mode and owner go on the kept copy while only root can reach it, then
    // the copy goes in whole.
    UniqueFd file(openat(from.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file || fchown(file.get(), look.uid, look.gid) != 0 || fchmod(file.get(), look.mode) != 0)
        return failed("restore", top, rel);
    if (present && live.st_dev == kept.st_dev && live.st_ino == kept.st_ino) {
        same_inode = true;
        return {};
    }
    if (renameat(from.get(), name, dir, name) != 0) return failed("restore", top, rel);
    return {};
}

HostError keep_record(const std::string &top, bool &kept, const Within &within) {
    kept = false;
    UniqueFd top_fd;
    if (HostError e = open_top(top, within, top_fd)) return e;
    UniqueFd record = record_dir(top_fd.get(), false);
    if (!record) return errno == ENOENT ? HostError() : failed("open", top, kRecordDirName);
    unlinkat(record.get(), kKeptRecordName, 0);
    // A copy, not a link: a record with two names is not trusted.
    struct stat st;
    if (fstatat(record.get(), kRecordName, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? HostError() : failed("keep", top, std::string(kRecordDirName) + "/" + kRecordName);
    if (!S_ISREG(st.st_mode) || !copy_file(record.get(), kRecordName, kKeptRecordName, record.get(), st))
        return failed("keep", top, std::string(kRecordDirName) + "/" + kRecordName);
    kept = true;
    if (fsync(record.get()) != 0) return failed("sync", top, kRecordDirName);
    return {};
}

HostError put_back_record(const std::string &top, bool &restored, const Within &within) {
    restored = false;
    UniqueFd top_fd;
    if (HostError e = open_top(top, within, top_fd)) return absent(e) ? HostError() : e;
    UniqueFd record = record_dir(top_fd.get(), false);
    if (!record) return errno == ENOENT ? HostError() : failed("open", top, kRecordDirName);
    if (renameat(record.get(), kKeptRecordName, record.get(), kRecordName) != 0)
        return errno == ENOENT ? HostError() : failed("put back", top, std::string(kRecordDirName) + "/" + kRecordName);
    restored = true;
    if (fsync(record.get()) != 0) return failed("sync", top, kRecordDirName);
    return {};
}

HostError drop_backups(const std::string &top, const BackupProgress &progress, const Within &within) {
    UniqueFd top_fd;
    if (HostError e = open_top(top, within, top_fd)) return absent(e) ? HostError() : e;
    UniqueFd record = record_dir(top_fd.get(), false);
    if (!record) return errno == ENOENT ? HostError() : failed("open", top, kRecordDirName);
    if (unlinkat(record.get(), kKeptRecordName, 0) != 0 && errno != ENOENT)
        return failed("remove", top, std::string(kRecordDirName) + "/" + kKeptRecordName);
    size_t total = 0, done = 0;
    if (UniqueFd area = open_directory_at(record.get(), kBackupDirName)) total = count_below(area.get()) + 1;
    auto removed = [&] {
        ++done;
        if (progress) progress(std::min(done, total), total);
    };
    if (!remove_all(record.get(), kBackupDirName, removed))
        return failed("remove", top, std::string(kRecordDirName) + "/" + kBackupDirName);
    return {};
}

}  // namespace qiv
