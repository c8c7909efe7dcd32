/*
 * Changes the owner of listed entries one by one under a directory opened once, sorting each path
 * into changed or kept with a reason.
 */
#include "state/tree_owner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/unique_fd.h"
#include "state/pinned_dir.h"
#include "state/tree_path.h"

namespace qiv {

HostError hand_over_entries(const std::string &top, const std::vector<std::string> &paths, uid_t uid,
                            gid_t gid, OwnerResult &result, const std::optional<DirIdentity> &identity) {
    // Stays open for the whole loop, so renaming top midway cannot redirect later paths.
    PinnedDir pinned;
    if (HostError e = pin_directory(top, "open directory", top, identity, pinned)) return e;
    const UniqueFd &dir = pinned.dir;
    // One failure doesn't end the loop; a path listed twice is tried and reported twice.
    for (const std::string &rel : paths) {
        if (rel == ".") {
            // The top itself: through the descriptor opened above.
            if (fchown(dir.get(), uid, gid) == 0)
                result.changed.push_back(rel);
            else
                result.kept.push_back({rel, std::strerror(errno)});
            continue;
        }
        if (std::string problem = relative_path_problem(rel); !problem.empty()) {
            result.kept.push_back({rel, "refused: " + problem});
            continue;
        }
        ParentDir parent = open_parent(dir.get(), rel);
        if (!parent.dir) {
            result.kept.push_back({rel, parent.why()});
            continue;
        }
        // Without the flag, fchownat would follow a link in the last component and change its
        // target.
        if (fchownat(parent.dir.get(), parent.last.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) == 0)
            result.changed.push_back(rel);
        else
            result.kept.push_back({rel, std::strerror(errno)});
    }
    // Success even when entries were kept: callers must look at result.kept.
    return {};
}

}  // namespace qiv
