// Taking entries out of an installation directory, for a rollback or an
// uninstall, without ever following a link the tree's owner planted, and
// without removing what was swapped in for a recorded entry meanwhile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/host_error.h"
#include "packages/pinned_dir.h"
#include "packages/tree_snapshot.h"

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

struct RemovalChecks {
    // Entries by path as recorded: just before its removal each is compared
    // with what is there (type; device and inode when known; for all but
    // directories size and change time), and kept when it differs. A path
    // without an entry is removed as it is.
    const KnownEntries *expect = nullptr;
    // The device and inode top must have (see pin_directory): anything else
    // is refused before a thing is removed.
    std::optional<DirIdentity> identity;
};

// Removes the entries at paths (relative to top) deepest first: in reverse
// order of path, so "a/b" goes before "a". Directories go only when empty.
// Top is opened once (pin_directory), and each directory below it once per
// run of paths inside it, its descriptor kept while its children go; a
// directory met again must be the one seen before (or expected), so one
// swapped for a link or another directory is refused and named, never
// entered. The path "." is top itself, removed last when empty and still
// the directory opened. An error only when top cannot be opened or is not
// checks.identity (an absent top leaves every entry gone).
HostError remove_tree_entries(const std::string &top, const std::vector<std::string> &paths,
                              RemovalResult &result, const RemovalChecks &checks = {});

}  // namespace qiv
