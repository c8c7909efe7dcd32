// The entries of an installed tree held compactly, sorted by path: what a
// snapshot of hundreds of thousands of files costs when the installer keeps
// several at once (before the steps, after them, from the record). An entry
// takes 88 bytes and its path; a file's sum is kept as its bytes, a
// link's text and the tags that say where entries came from only once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "state/tree_snapshot.h"

namespace qiv {

// One entry in full, as it goes into a set and comes out of one.
struct EntryRow {
    TreeEntry tree;         // the path and what a snapshot says of it
    bool has_ctime = true;  // false: an older record had no change time
    bool has_inode = true;  // false: nor device and inode
    std::string from;       // which run put it there; "" for none
};

// One entry's fields where they are, for reading and writing many entries
// without a row of strings each: what the entry lines and the walks use.
struct EntryView {
    std::string_view path;  // holds no NUL
    EntryType type = EntryType::other;
    uint64_t size = 0;
    uint32_t mode = 0;  // permission bits
    uint32_t uid = 0;
    uint32_t gid = 0;
    // A file's sum as its bytes (16, or 32 for an older record's SHA-256),
    // or null: sum has it as text then.
    const unsigned char *hash = nullptr;
    bool hash_short = false;  // 16 bytes
    std::string_view sum;  // holds no NUL
    bool has_ctime = true;
    bool has_inode = true;
    int64_t ctime_ns = 0;
    uint64_t dev = 0;
    uint64_t ino = 0;
    std::string_view from;
};

// Paths of two sets, A then B, each list sorted.
struct Comparison {
    std::vector<std::string> missing;  // in A only
    std::vector<std::string> added;    // in B only
    std::vector<std::string> changed;  // type, size or sum differ
    std::vector<std::string> meta;     // only mode, uid or gid differ
    std::vector<std::string> same;
    // Of missing, changed and meta: A's files whose sum is an older
    // record's SHA-256 (a sum taken now is of the other kind).
    std::vector<std::string> older_sums;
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

// Gives a block of at least bytes (a large one rounded up to whole pages:
// bytes says how many it has) holding the first used bytes of old, which
// had old_bytes and is gone then. A large block is mapped apart, so that
// the kernel moves it when it grows (mremap): never copied, never there
// twice; bytes 0 frees old. Throws std::bad_alloc.
void *resize_block(void *old, size_t old_bytes, size_t used, size_t &bytes);

// Elements copied as bytes, in one block that grows as resize_block lets
// it: a set of hundreds of thousands of entries grows and shrinks without
// a moment when it is there twice.
template <typename T>
class GrowingBlock {
    static_assert(std::is_trivially_copyable<T>::value, "elements are copied as bytes");

public:
    GrowingBlock() = default;
    GrowingBlock(const GrowingBlock &other) { append(other.data_, other.size_); }
    GrowingBlock(GrowingBlock &&other) noexcept { swap(other); }
    GrowingBlock &operator=(GrowingBlock other) noexcept {
        swap(other);
        return *this;
    }
    ~GrowingBlock() { set_bytes(0); }

    T *begin() { return data_; }
    T *end() { return data_ + size_; }
    const T *begin() const { return data_; }
    const T *end() const { return data_ + size_; }
    T *data() { return data_; }
    const T *data() const { return data_; }
    T &operator[](size_t i) { return data_[i]; }
    const T &operator[](size_t i) const { return data_[i]; }
    T &back() { return data_[size_ - 1]; }
    const T &back() const { return data_[size_ - 1]; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return bytes_ / sizeof(T); }

    void reserve(size_t n) {
        if (n > capacity()) set_bytes(n * sizeof(T));
    }
    void shrink_to_fit() {
        if (capacity() > size_) set_bytes(size_ * sizeof(T));
    }
    void push_back(const T &value) {
        if (size_ == capacity()) grow(size_ + 1);
        data_[size_++] = value;
    }
    void append(const T *values, size_t n) {
        if (n > capacity() - size_) grow(size_ + n);
        if (n > 0) std::memcpy(static_cast<void *>(data_ + size_), values, n * sizeof(T));
        size_ += n;
    }
    void insert(T *at, const T &value) {
        size_t i = static_cast<size_t>(at - data_);
        T copy = value;
        push_back(copy);
        std::memmove(static_cast<void *>(data_ + i + 1), data_ + i, (size_ - 1 - i) * sizeof(T));
        data_[i] = copy;
    }
    void erase(T *first, T *last) {
        std::memmove(static_cast<void *>(first), last, static_cast<size_t>(end() - last) * sizeof(T));
        size_ -= static_cast<size_t>(last - first);
    }
    // Keeps the first n.
    void truncate(size_t n) { size_ = n < size_ ? n : size_; }
    void swap(GrowingBlock &other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(bytes_, other.bytes_);
    }

private:
    void grow(size_t need) { set_bytes(std::max(need, capacity() < 16 ? 16 : capacity() * 2) * sizeof(T)); }
    void set_bytes(size_t bytes) {
        data_ = static_cast<T *>(resize_block(data_, bytes_, size_ * sizeof(T), bytes));
        bytes_ = bytes;
    }

    T *data_ = nullptr;
    size_t size_ = 0;
    size_t bytes_ = 0;  // the block's
};

class EntrySet final : public KnownLookup {
public:
    size_t size() const;
    void clear();

    // Adds row, or replaces the entry at its path. Put in path order, each
    // entry goes at the end at once.
    void put(const EntryRow &row);
    void put(const EntryView &entry);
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
    // The same as views, valid during the call.
    void each_view(const std::function<void(const EntryView &)> &visit) const;
    // The sorted paths, of one type and one from tag when given.
    std::vector<std::string> paths(std::optional<EntryType> type = std::nullopt,
                                   const std::string *from = nullptr) const;
    size_t count(std::optional<EntryType> type = std::nullopt) const;

    // Room for this many entries and bytes of paths (and link texts)
    // before the set grows again.
    void reserve(size_t entries, size_t text_bytes);
    // Gives back what growing left unused when it is more than an eighth:
    // for a set that is done.
    void shrink();
    // The bytes the set holds (its capacity, not its use).
    size_t bytes_held() const;

    bool find_known(const std::string &path, KnownEntry &known) const override;

    friend Comparison compare_sets(const EntrySet &a, const EntrySet &b, const CompareOptions &options);
    friend class WalkedSet;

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
        // A file's sum (16 or 32 bytes), or where a text sum (a link's) is in arena_.
        unsigned char sum[32];
    };

    const char *path_of(const Slot &s) const { return arena_.data() + s.path_at; }
    uint64_t keep_text(const char *text, size_t size) const;
    uint64_t keep_text(const char *text) const { return keep_text(text, std::char_traits<char>::length(text)); }
    // Every field but the path.
    void fill(Slot &s, const EntryView &entry);
    // s (filled) goes in at path: at the end when path sorts after every
    // path, else as put says.
    void place(const Slot &s, std::string_view path);
    EntryRow row_of(const Slot &s) const;
    uint32_t tag_id(std::string_view tag);
    // Where path is or would go among the sorted slots.
    size_t lower(const char *path) const;
    const Slot *slot_at(const std::string &path) const;
    void drop_bytes(const Slot &s) const;
    static bool same_sum(const EntrySet &a, const Slot &x, const EntrySet &b, const Slot &y);
    // Sorts the slots put since the last time in; every reader calls it.
    void settle() const;
    void repack() const;

    // Sorted by path up to sorted_, then the slots put since, in order.
    mutable GrowingBlock<Slot> slots_;
    mutable size_t sorted_ = 0;
    mutable GrowingBlock<char> arena_;
    mutable size_t garbage_ = 0;  // bytes of arena_ no slot uses
    std::vector<std::string> tags_{std::string()};
    std::unordered_map<std::string, uint32_t> tag_ids_;
    uint32_t last_tag_ = 0;  // the tag put last: entries come in runs of one
};

// A set made from a walk (walk_tree) as it goes: known entries looked up
// in step with it. A file whose size, device, inode and change time are a
// known file's keeps the known sum unread; an entry known takes the known
// from.
class WalkedSet final : public WalkTarget {
public:
    // out must be empty; known (which may be null) must outlive this.
    WalkedSet(EntrySet &out, const EntrySet *known);
    bool known_file(const TreeEntry &e) override;
    SumKind sum_kind(const std::string &path) override;
    bool knows(const std::string &path) override { return known_ && known_at(path.c_str()); }
    void take(TreeEntry &e, bool known) override;
    // The set is done (sorted, shrunk).
    void finish();

private:
    using Slot = EntrySet::Slot;
    // known's slot at path, or null, looked for from the last one found.
    const Slot *known_at(const char *path);
    uint32_t tag_of(uint32_t known_tag);

    EntrySet &out_;
    const EntrySet *known_;
    size_t cursor_ = 0;
    std::vector<uint32_t> tags_;  // known's tag ids as out_'s, UINT32_MAX until met
};

Comparison compare_sets(const EntrySet &a, const EntrySet &b, const CompareOptions &options = {});

}  // namespace qiv
