// Taking entries out of an installation directory, for a rollback or an
// uninstall, without ever following a link the tree's owner planted, and
// without removing what was swapped in for a recorded entry meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/host_error.h"
#include "state/pinned_dir.h"
#include "state/tree_snapshot.h"

namespace qiv {

struct KeptEntry {
    std::string path;
    std::string reason;
};

struct RemovalResult {
    std::vector<std::string> removed;
    std::vector<std::string> gone;  // already absent
    std::vector<KeptEntry> kept;
    // checks.progress stopped it: the entries not reached yet are in none
    // of the lists, and still there.
    bool stopped = false;
    // How many were removed and gone (the lists stay empty with checks.tally).
    size_t removed_count = 0;
    size_t gone_count = 0;
};

struct RemovalChecks {
    // Entries by path as recorded: just before its removal each is compared
    // with what is there (type; device and inode when known; for all but
    // directories size and change time), and kept when it differs. A path
    // without an entry is removed as it is.
    const KnownEntries *expect = nullptr;
    // The same, looked up where they are held, when expect is null.
    const KnownLookup *expect_lookup = nullptr;
    // The device and inode top must have (see pin_directory): anything else
    // is refused before a thing is removed.
    std::optional<DirIdentity> identity;
    // Called after each path with how many were dealt with and how many
    // there are: a removal of many large files says how far it is, and
    // false stops it where it is.
    std::function<bool(size_t done, size_t total)> progress;
    // Only how many were removed and gone, not which: a removal of hundreds
    // of thousands of entries does not list them all again.
    bool tally = false;
};

// Removes the entries at paths (relative to top), each directory's entries
// before the directory; directories go only when empty. Top is opened once
// (pin_directory), and each directory below it once, from the one that
// holds it, its descriptor kept while its entries go in the order of their
// inodes; an entry is looked at (and compared with checks.expect) just
// before it goes. A directory on the way that is a link, or another
// directory than the one expected, is refused and named, never entered; a
// directory that was entered goes only while it is the one entered. The
// path "." is top itself, removed last when empty and still the directory
// opened. Each list of the result is in reverse order of path ("a/b"
// before "a"). An error only when top cannot be opened or is not
// checks.identity (an absent top leaves every entry gone).
HostError remove_tree_entries(const std::string &top, const std::vector<std::string> &paths,
                              RemovalResult &result, const RemovalChecks &checks = {});

// A name in a directory with its inode number and type (a DT_ value, maybe
// DT_UNKNOWN) as the directory's listing gives them.
struct NamedInode {
    uint64_t ino;
    unsigned char type;
    std::string name;
};

// The names in directory dir, without "." and "..", sorted by inode number:
// the order in which removing them goes through the inode table in
// sequence. dir stays open and usable. False with errno set.
bool names_by_inode(int dir, std::vector<NamedInode> &names);

}  // namespace qiv
