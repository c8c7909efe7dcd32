// Taking entries out of an installation directory, for a rollback or an
// uninstall, without ever following a link the tree's owner planted.
#pragma once

#include <string>
#include <vector>

#include "common/host_error.h"

namespace qiv {

struct KeptEntry {
    std::string path;
    std::string reason;
};

struct RemovalResult {
    std::vector<std::string> removed;
    std::vector<std::string> gone;  // already absent
    std::vector<KeptEntry> kept;
};

// Removes the entries at paths (relative to top) deepest first: in reverse
// order of path, so "a/b" goes before "a". Directories go only when empty.
// The path "." is top itself, removed last when empty, and never when top's
// last component is a link. An error only when top cannot be opened (an
// absent top leaves every entry gone).
HostError remove_tree_entries(const std::string &top, const std::vector<std::string> &paths,
                              RemovalResult &result);

}  // namespace qiv
