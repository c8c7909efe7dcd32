// Giving entries of an installation directory to another owner (an
// uninstall hands what it keeps to root before the accounts go), without
// ever following a link the tree's owner planted.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "common/host_error.h"
#include "state/pinned_dir.h"
#include "state/tree_removal.h"

namespace qiv {

struct OwnerResult {
    std::vector<std::string> changed;
    std::vector<KeptEntry> kept;  // with the reason they were not changed
};

// Sets the owner of each entry at paths (relative to top; "." is top
// itself) to uid:gid. A link on the way leaves the entry as it is; a link
// as the entry itself is changed, never what it points to. An error only
// when top cannot be opened (see pin_directory) or is not identity.
HostError hand_over_entries(const std::string &top, const std::vector<std::string> &paths, uid_t uid,
                            gid_t gid, OwnerResult &result, const std::optional<DirIdentity> &identity = {});

}  // namespace qiv
