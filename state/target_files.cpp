/*
 * Reads and replaces single files below a top directory, named by a relative path. Both directions
 * first go through reach_parent, which checks the path, pins the top and opens the directory
 * holding the file; the file is then reached by its last name from that descriptor. Links and
 * anything else that is not a regular file are refused.
 */
#include "state/target_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "common/unique_fd.h"
#include "common/whole_file.h"
#include "state/pinned_dir.h"
#include "state/tree_path.h"

namespace qiv {

namespace {

const char kLink[] = "it is a link";
const char kNotFile[] = "it is not a regular file";
// The limit applied is kMaxTargetFileSize; this text only puts it in words, so the two must change
// together.
const char kTooLarge[] = "it is larger than 16 MiB";

// The directory holding rel, or why it cannot be reached.
HostError reach_parent(const std::string &top, const std::string &rel, const char *doing,
                       const std::optional<DirIdentity> &identity, ParentDir &parent) {
    std::string shown = shown_path(top, rel);
    // Checked before anything is opened, so a bad relative path gives EINVAL even when top does
    // not exist.
    if (std::string problem = relative_path_problem(rel); !problem.empty())
        return HostError(doing, shown, EINVAL, problem);
    PinnedDir pinned;
    if (HostError e = pin_directory(top, doing, shown, identity, pinned)) return e;
    parent = open_parent(pinned.dir.get(), rel);
    if (!parent.dir) return HostError(doing, shown, parent.err, parent.why());
    return {};
}

}  // namespace

HostError read_target_file(const std::string &top, const std::string &rel, TargetFile &file,
                           const std::optional<DirIdentity> &identity) {
    std::string shown = shown_path(top, rel);
    ParentDir parent;
    if (HostError e = reach_parent(top, rel, "read", identity, parent)) return e;
    // Non-blocking: a FIFO in the file's place cannot stall the read.
    UniqueFd fd(openat(parent.dir.get(), parent.last.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    // ELOOP comes from O_NOFOLLOW when the last name is a link.
    if (!fd && errno == ELOOP) return HostError("read", shown, ELOOP, kLink);
    if (!fd) return HostError::from_errno("read", shown);
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return HostError::from_errno("read", shown);
    // Asked of the open descriptor, so the answer holds for the very file read below, whatever
    // happens to its name.
    if (!S_ISREG(st.st_mode)) return HostError("read", shown, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, kNotFile);
    if (!read_to_end(fd.get(), static_cast<uint64_t>(st.st_size), file.bytes, kMaxTargetFileSize)) {
        if (errno == EFBIG) return HostError("read", shown, EFBIG, kTooLarge);
        return HostError::from_errno("read", shown);
    }
    // Only the permission bits, with set-id and sticky, are kept: a st_mode of 0100644 gives 0644.
    file.mode = st.st_mode & 07777;
    file.uid = st.st_uid;
    file.gid = st.st_gid;
    return {};
}

HostError write_target_file(const std::string &top, const std::string &rel, const std::string &bytes,
                            const WriteLook &look, const std::optional<DirIdentity> &identity) {
    std::string shown = shown_path(top, rel);
    ParentDir parent;
    if (HostError e = reach_parent(top, rel, "write", identity, parent)) return e;
    struct stat st;
    // Leaves in st the defaults for the new content: the status of the file being replaced or,
    // when there is none, that of its directory. The fstat in the second condition runs only after
    // ENOENT; another errno goes straight to the error.
    if (fstatat(parent.dir.get(), parent.last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return HostError("write", shown, ELOOP, kLink);
        if (!S_ISREG(st.st_mode))
            return HostError("write", shown, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, kNotFile);
    } else if (errno != ENOENT || fstat(parent.dir.get(), &st) != 0) {
        return HostError::from_errno("write", shown);
    } else {
        st.st_mode = 0644;  // a new file: the directory's owner
    }
    FileLook chosen;
    // What look gives wins over st. Without a mode, a file of 0755 stays 0755 and a new one gets
    // 0644; an owner, when given, sets uid and gid together.
    chosen.mode = look.mode.value_or(st.st_mode & 07777);
    chosen.uid = look.owner ? look.owner->first : st.st_uid;
    chosen.gid = look.owner ? look.owner->second : st.st_gid;
    if (!replace_at(parent.dir.get(), parent.last, bytes, chosen)) return HostError::from_errno("write", shown);
    return {};
}

}  // namespace qiv
