// The entries of an installed tree held compactly, sorted by path: what a
// snapshot of hundreds of thousands of files costs when the installer keeps
// several at once (before the steps, after them, from the record). An entry
// takes 88 bytes and its path; a file's sum is kept as its 32 bytes, a
// link's text and the tags that say where entries came from only once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "packages/tree_snapshot.h"

namespace qiv {

// One entry in full, as it goes into a set and comes out of one.
struct EntryRow {
    TreeEntry tree;         // the path and what a snapshot says of it
    bool has_ctime = true;  // false: an older record had no change time
    bool has_inode = true;  // false: nor device and inode
    std::string from;       // which run put it there; "" for none
};

// Paths of two sets, A then B, each list sorted.
struct Comparison {
    std::vector<std::string> missing;  // in A only
    std::vector<std::string> added;    // in B only
    std::vector<std::string> changed;  // type, size or sum differ
    std::vector<std::string> meta;     // only mode, uid or gid differ
    std::vector<std::string> same;
};

struct CompareOptions {
    // Only B's entries that changed before this time (ns) take part; one
    // with no change time does. A path whose B entry is left out counts
    // nowhere.
    std::optional<int64_t> older;
    bool no_dirs = false;  // leave out directories (A's entry; B's for added)
    std::vector<std::string> skip;  // paths left out, in any order
    bool want_same = false;  // the longest list, seldom wanted: made when asked
};

class EntrySet final : public KnownLookup {
public:
    size_t size() const;
    void clear();

    // Adds row, or replaces the entry at its path.
    void put(const EntryRow &row);
    bool find(const std::string &path, EntryRow &row) const;
    bool contains(const std::string &path) const;
    // Removes these paths; absent ones are no matter.
    void erase(const std::vector<std::string> &paths);

    // Every entry of other put in (replacing those at the same paths).
    void merge_from(const EntrySet &other);
    // Each entry also in other takes other's from.
    void tags_from(const EntrySet &other);

    // Those of paths (in their order) that are entries, or directories
    // above an entry: P where the set has P or some P/...
    std::vector<std::string> within(const std::vector<std::string> &paths) const;

    // Every entry in path order.
    void each(const std::function<void(const EntryRow &)> &visit) const;
    // The sorted paths, of one type and one from tag when given.
    std::vector<std::string> paths(std::optional<EntryType> type = std::nullopt,
                                   const std::string *from = nullptr) const;
    size_t count(std::optional<EntryType> type = std::nullopt) const;

    // Gives back what growing left unused: for a set that is done.
    void shrink();
    // The bytes the set holds on the heap (its capacity, not its use).
    size_t bytes_held() const;

    bool find_known(const std::string &path, KnownEntry &known) const override;

    friend Comparison compare_sets(const EntrySet &a, const EntrySet &b, const CompareOptions &options);

private:
    struct Slot {
        uint64_t size;
        int64_t ctime_ns;
        uint64_t dev;
        uint64_t ino;
        uint64_t path_at;  // in arena_, NUL-ended: no path holds a NUL
        uint32_t uid;
        uint32_t gid;
        uint32_t from;  // in tags_
        uint16_t mode;
        uint8_t type;
        uint8_t flags;
        // A file's SHA-256, or where a text sum (a link's) is in arena_.
        unsigned char sum[32];
    };

    const char *path_of(const Slot &s) const { return arena_.data() + s.path_at; }
    uint64_t keep_text(const std::string &text) const;
    void fill(Slot &s, const EntryRow &row);
    EntryRow row_of(const Slot &s) const;
    uint32_t tag_id(const std::string &tag);
    // Where path is or would go among the sorted slots.
    size_t lower(const char *path) const;
    const Slot *slot_at(const std::string &path) const;
    void drop_bytes(const Slot &s) const;
    static bool same_sum(const EntrySet &a, const Slot &x, const EntrySet &b, const Slot &y);
    // Sorts the slots put since the last time in; every reader calls it.
    void settle() const;
    void repack() const;

    // Sorted by path up to sorted_, then the slots put since, in order.
    mutable std::vector<Slot> slots_;
    mutable size_t sorted_ = 0;
    mutable std::vector<char> arena_;
    mutable size_t garbage_ = 0;  // bytes of arena_ no slot uses
    std::vector<std::string> tags_{std::string()};
    std::unordered_map<std::string, uint32_t> tag_ids_;
};

Comparison compare_sets(const EntrySet &a, const EntrySet &b, const CompareOptions &options = {});

}  // namespace qiv
