/*
 * Keeps entries as slots of one size, with paths and text sums NUL-ended in a shared arena and
 * from tags as ids into a table. Slots up to sorted_ are in path order without repeats; later puts
 * may wait behind them until settle merges them, which lookups, visits and counts do first, so
 * even const calls can move slots and text. Replaced and erased entries leave bytes counted in
 * garbage_ until repack. compare_sets steps through two sets side by side. WalkedSet builds a set
 * from a tree walk beside an older set, with take for each entry and finish last.
 */
#include "state/entry_set.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/hex.h"

namespace qiv {

namespace {

// kSumShort: the raw sum is 16 bytes (XXH3-128), else 32 (an older SHA-256).
enum : uint8_t { kHasCtime = 1, kHasInode = 2, kSumHash = 4, kSumText = 8, kDead = 16, kSumShort = 32 };

// Fewer slots than this put since the last sort go in one by one; more are
// sorted and merged.
constexpr size_t kFewPut = 16;

// A file's sum as hex (32 or 64 lowercase digits) as its 16 or 32 bytes;
// anything else is kept as text, so that it comes back as it was.
bool hash_bytes(std::string_view hex, unsigned char raw[32]) {
    return (hex.size() == 64 || hex.size() == 32) && bytes_of_hex(hex, raw, hex.size() / 2);
}

// The slot of a text sum holds its arena offset in the first 8 bytes of sum; it is copied out,
// since a byte array has no alignment to rely on.
uint64_t text_at(const unsigned char sum[32]) {
    uint64_t at = 0;
    std::memcpy(&at, sum, sizeof at);
    return at;
}

// A walk's entry where it is: change time, device and inode known, no from.
EntryView view_of(const TreeEntry &e) {
    EntryView v;
    v.path = e.path;
    v.type = e.type;
    v.size = e.size;
    v.mode = static_cast<uint32_t>(e.mode);
    v.uid = static_cast<uint32_t>(e.uid);
    v.gid = static_cast<uint32_t>(e.gid);
    v.sum = e.sum;
    v.ctime_ns = e.ctime_ns;
    v.dev = e.dev;
    v.ino = e.ino;
    return v;
}

EntryView view_of(const EntryRow &row) {
    EntryView v = view_of(row.tree);
    v.has_ctime = row.has_ctime;
    v.has_inode = row.has_inode;
    v.from = row.from;
    return v;
}

// Paths hold no NUL: compared as strcmp compares them.
int compare_path(const char *a, std::string_view b) {
    // Compares the common part first, then the shorter is less: a/b comes before a/b/c. b need not
    // end in a NUL.
    size_t n = std::strlen(a);
    int c = std::memcmp(a, b.data(), std::min(n, b.size()));
    if (c != 0) return c;
    return n < b.size() ? -1 : n > b.size() ? 1 : 0;
}

// Blocks of this many bytes and more are mapped apart.
constexpr size_t kMappedBlock = size_t{256} << 10;

}  // namespace

// bytes is changed to the size really mapped and has to come back as old_bytes next time: that
// size alone tells a mapped block from a heap one. When no memory is to be had it throws, and old
// is still there, unchanged.
void *resize_block(void *old, size_t old_bytes, size_t used, size_t &bytes) {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const bool was_mapped = old && old_bytes >= kMappedBlock;
    if (bytes == 0) {
        if (was_mapped)
            munmap(old, old_bytes);
        else
            std::free(old);
        return nullptr;
    }
    if (bytes < kMappedBlock) {
        if (!was_mapped) {
            void *block = std::realloc(old, bytes);
            if (!block) throw std::bad_alloc();
            return block;
        }
        void *block = std::malloc(bytes);
        if (!block) throw std::bad_alloc();
        std::memcpy(block, old, std::min(used, bytes));
        munmap(old, old_bytes);
        return block;
    }
    // Rounded up to whole pages: with pages of 4096, 300000 becomes 303104.
    bytes = (bytes + page - 1) / page * page;
    // mremap moves pages, not bytes, so a large block grows without a copy; it may land elsewhere,
    // and pointers into it then go stale.
    void *block = was_mapped ? mremap(old, old_bytes, bytes, MREMAP_MAYMOVE)
                             : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    if (!was_mapped && old) {
        std::memcpy(block, old, used);
        std::free(old);
    }
    return block;
}

size_t EntrySet::size() const {
    settle();
    return slots_.size();
}

void EntrySet::clear() {
    *this = EntrySet();
}

// Gives an offset, not a pointer: the arena may move when it grows.
uint64_t EntrySet::keep_text(const char *text, size_t size) const {
    uint64_t at = arena_.size();
    arena_.append(text, size);
    arena_.push_back('\0');
    return at;
}

// Id 0 is the empty tag. The last tag is tried before the map, which saves the lookup when entries
// put one after another share it. Tags are not removed when slots go.
uint32_t EntrySet::tag_id(std::string_view tag) {
    if (tag.empty()) return 0;
    if (tags_[last_tag_] == tag) return last_tag_;
    std::string key(tag);
    auto it = tag_ids_.find(key);
    if (it != tag_ids_.end()) return last_tag_ = it->second;
    uint32_t id = static_cast<uint32_t>(tags_.size());
    tags_.push_back(key);
    tag_ids_.emplace(std::move(key), id);
    return last_tag_ = id;
}

// Sets all of s but path_at, which place adds. Unknown times and inodes are stored as 0, and the
// flags tell them from a real 0.
void EntrySet::fill(Slot &s, const EntryView &e) {
    s.size = e.size;
    s.ctime_ns = e.has_ctime ? e.ctime_ns : 0;
    s.dev = e.has_inode ? e.dev : 0;
    s.ino = e.has_inode ? e.ino : 0;
    s.uid = e.uid;
    s.gid = e.gid;
    s.from = tag_id(e.from);
    // Only the permission bits are kept, which fit in 16 bits: 0100644 becomes 0644.
    s.mode = static_cast<uint16_t>(e.mode & 07777);
    s.type = static_cast<uint8_t>(e.type);
    s.flags = (e.has_ctime ? kHasCtime : 0) | (e.has_inode ? kHasInode : 0);
    if (e.hash) {
        std::memset(s.sum, 0, sizeof s.sum);
        std::memcpy(s.sum, e.hash, e.hash_short ? 16 : 32);
        s.flags |= kSumHash | (e.hash_short ? kSumShort : 0);
        return;
    }
    // Only a file's hex sum is packed; 32 hex digits given for another type stay text. A short sum
    // fills half of s.sum, so the other half is cleared.
    if (e.type == EntryType::file && hash_bytes(e.sum, s.sum)) {
        if (e.sum.size() == 32) std::memset(s.sum + 16, 0, 16);
        s.flags |= kSumHash | (e.sum.size() == 32 ? kSumShort : 0);
        return;
    }
    std::memset(s.sum, 0, sizeof s.sum);
    if (!e.sum.empty()) {
        uint64_t at = keep_text(e.sum.data(), e.sum.size());
        std::memcpy(s.sum, &at, sizeof at);
        s.flags |= kSumText;
    }
}

EntryRow EntrySet::row_of(const Slot &s) const {
    EntryRow row;
    TreeEntry &e = row.tree;
    e.path = path_of(s);
    e.type = static_cast<EntryType>(s.type);
    e.size = s.size;
    e.mode = s.mode;
    e.uid = s.uid;
    e.gid = s.gid;
    if (s.flags & kSumHash) e.sum = hex_of(s.sum, s.flags & kSumShort ? 16 : 32);
    if (s.flags & kSumText) e.sum = arena_.data() + text_at(s.sum);
    e.ctime_ns = s.ctime_ns;
    e.dev = s.dev;
    e.ino = s.ino;
    row.has_ctime = s.flags & kHasCtime;
    row.has_inode = s.flags & kHasInode;
    row.from = tags_[s.from];
    return row;
}

// The first sorted slot whose path is not less than path, or sorted_ if none: with a, c, e, asking
// for d gives 2. Waiting slots are not looked at.
size_t EntrySet::lower(const char *path) const {
    size_t low = 0, high = sorted_;
    while (low < high) {
        size_t mid = low + (high - low) / 2;
        if (std::strcmp(path_of(slots_[mid]), path) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

const EntrySet::Slot *EntrySet::slot_at(const std::string &path) const {
    settle();
    size_t i = lower(path.c_str());
    if (i < slots_.size() && std::strcmp(path_of(slots_[i]), path.c_str()) == 0) return &slots_[i];
    return nullptr;
}

// Counts what a slot leaves behind, ending NULs included: the path a/b counts 4. Each slot must be
// counted once, as repack sizes the new arena from the total.
void EntrySet::drop_bytes(const Slot &s) const {
    garbage_ += std::strlen(path_of(s)) + 1;
    if (s.flags & kSumText) garbage_ += std::strlen(arena_.data() + text_at(s.sum)) + 1;
}

void EntrySet::put(const EntryRow &row) { put(view_of(row)); }

void EntrySet::put(const EntryView &entry) {
    Slot s;
    fill(s, entry);
    place(s, entry.path);
}

// Goes one of three ways: a path past the last is appended, one already sorted is replaced,
// another waits for settle. After a, c, b the set has sorted_ 2 and b waits; d then waits too,
// since the sorted part no longer reaches the end.
void EntrySet::place(const Slot &filled, std::string_view path) {
    Slot s = filled;
    // Past the last sorted path with nothing waiting: still sorted.
    if (sorted_ == slots_.size() && (sorted_ == 0 || compare_path(path_of(slots_.back()), path) < 0)) {
        s.path_at = keep_text(path.data(), path.size());
        slots_.push_back(s);
        ++sorted_;
        return;
    }
    std::string whole(path);
    size_t i = lower(whole.c_str());
    if (i < sorted_ && std::strcmp(path_of(slots_[i]), whole.c_str()) == 0) {
        // Replaced where it is: the path stays, an old text sum is dropped.
        Slot &was = slots_[i];
        if (was.flags & kSumText) garbage_ += std::strlen(arena_.data() + text_at(was.sum)) + 1;
        s.path_at = was.path_at;
        was = s;
        return;
    }
    s.path_at = keep_text(path.data(), path.size());
    slots_.push_back(s);
}

void EntrySet::settle() const {
    if (sorted_ == slots_.size()) return;
    auto first = slots_.begin() + static_cast<std::ptrdiff_t>(sorted_);
    // Equal paths in the order they were put: the arena only grows between
    // sorts, so a later put has a later path.
    std::sort(first, slots_.end(), [this](const Slot &a, const Slot &b) {
        int c = std::strcmp(path_of(a), path_of(b));
        return c < 0 || (c == 0 && a.path_at < b.path_at);
    });
    auto out = first;
    // Squeezes repeats out in place: out is where the next kept slot goes, and a repeat overwrites
    // the slot before it.
    for (auto it = first; it != slots_.end(); ++it) {
        if (out != first && std::strcmp(path_of(*(out - 1)), path_of(*it)) == 0) {
            drop_bytes(*(out - 1));  // the last put of a path wins
            *(out - 1) = *it;
        } else {
            *out++ = *it;
        }
    }
    slots_.erase(out, slots_.end());

    size_t fresh = slots_.size() - sorted_;
    // A few puts are inserted one by one, though each shifts the slots behind it, to spare a merge
    // that copies the whole set.
    if (sorted_ > 0 && fresh <= kFewPut) {
        // Copied out first: inserting into slots_ would shift or overwrite the ones still waiting.
        std::vector<Slot> put(slots_.end() - static_cast<std::ptrdiff_t>(fresh), slots_.end());
        slots_.truncate(sorted_);
        for (const Slot &s : put) {
            size_t i = lower(path_of(s));
            if (i < sorted_ && std::strcmp(path_of(slots_[i]), path_of(s)) == 0) {
                drop_bytes(slots_[i]);
                slots_[i] = s;
            } else {
                slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(i), s);
                ++sorted_;
            }
        }
    } else if (sorted_ > 0) {
        GrowingBlock<Slot> merged;
        merged.reserve(slots_.size());
        size_t a = 0, b = sorted_, n = slots_.size();
        while (a < sorted_ || b < n) {
            // A side that has run out counts as the greater, so the rest of the other follows. On
            // equal paths the waiting slot wins and the sorted one's bytes are dropped.
            int c = a == sorted_ ? 1 : b == n ? -1 : std::strcmp(path_of(slots_[a]), path_of(slots_[b]));
            if (c < 0) {
                merged.push_back(slots_[a++]);
            } else {
                if (c == 0) drop_bytes(slots_[a++]);
                merged.push_back(slots_[b++]);
            }
        }
        slots_.swap(merged);
    }
    sorted_ = slots_.size();
    // Replaced and removed entries leave their bytes behind: once they are
    // most of the arena, it is packed again.
    if (garbage_ > (size_t{1} << 20) && garbage_ * 2 > arena_.size()) repack();
}

// Copies live text into a new arena in slot order and writes the new offsets. The old block is
// swapped out first, as keep_text appends to arena_ while the text is read; both exist for a
// while.
void EntrySet::repack() const {
    GrowingBlock<char> old;
    old.swap(arena_);
    arena_.reserve(old.size() - garbage_);
    for (Slot &s : slots_) {
        s.path_at = keep_text(old.data() + s.path_at);
        if (s.flags & kSumText) {
            uint64_t at = keep_text(old.data() + text_at(s.sum));
            std::memcpy(s.sum, &at, sizeof at);
        }
    }
    garbage_ = 0;
}

bool EntrySet::find(const std::string &path, EntryRow &row) const {
    const Slot *s = slot_at(path);
    if (!s) return false;
    row = row_of(*s);
    return true;
}

bool EntrySet::contains(const std::string &path) const { return slot_at(path) != nullptr; }

// Marks first and removes after: the indexes lower finds stay right while marking, and one pass
// shifts the rest. Unknown paths are passed over, a path given twice is counted once, and entries
// below an erased directory stay.
void EntrySet::erase(const std::vector<std::string> &paths) {
    settle();
    bool any = false;
    for (const std::string &path : paths) {
        size_t i = lower(path.c_str());
        if (i < slots_.size() && std::strcmp(path_of(slots_[i]), path.c_str()) == 0) {
            slots_[i].flags |= kDead;
            any = true;
        }
    }
    if (!any) return;
    slots_.erase(std::remove_if(slots_.begin(), slots_.end(),
                                [this](const Slot &s) {
                                    if (!(s.flags & kDead)) return false;
                                    drop_bytes(s);
                                    return true;
                                }),
                 slots_.end());
    sorted_ = slots_.size();
    if (garbage_ > (size_t{1} << 20) && garbage_ * 2 > arena_.size()) repack();
}

void EntrySet::merge_from(const EntrySet &other) {
    // Visiting a set while putting into it could move the text under the views.
    if (&other == this) return;
    if (size() == 0) {
        *this = other;
        return;
    }
    // On a path both have, other's entry wins.
    other.each_view([this](const EntryView &entry) { put(entry); });
    settle();
}

// Changes only from, and only where both sets have the path; an empty tag in other also replaces
// one here. Ids differ between sets, so the tag goes over by its text.
void EntrySet::tags_from(const EntrySet &other) {
    if (&other == this) return;
    settle();
    other.settle();
    size_t i = 0, j = 0;
    while (i < slots_.size() && j < other.slots_.size()) {
        int c = std::strcmp(path_of(slots_[i]), other.path_of(other.slots_[j]));
        if (c < 0) {
            ++i;
        } else if (c > 0) {
            ++j;
        } else {
            slots_[i++].from = tag_id(other.tags_[other.slots_[j++].from]);
        }
    }
}

std::vector<std::string> EntrySet::within(const std::vector<std::string> &paths) const {
    settle();
    std::vector<std::string> out;
    for (const std::string &path : paths) {
        if (slot_at(path)) {
            out.push_back(path);
            continue;
        }
        // Everything below path sorts together, from path + "/" on.
        std::string below = path + "/";
        // The slash matters: lib-x sorts between lib and lib/a, so a search from lib itself could
        // stop at lib-x and miss what is below.
        size_t i = lower(below.c_str());
        if (i < slots_.size() && std::strncmp(path_of(slots_[i]), below.c_str(), below.size()) == 0)
            out.push_back(path);
    }
    return out;
}

void EntrySet::each(const std::function<void(const EntryRow &)> &visit) const {
    settle();
    for (const Slot &s : slots_) visit(row_of(s));
}

// The views and the hash point into the set, and v is filled again for each slot, so visit has to
// copy what it keeps and must not change the set.
void EntrySet::each_view(const std::function<void(const EntryView &)> &visit) const {
    settle();
    EntryView v;
    for (const Slot &s : slots_) {
        v.path = path_of(s);
        v.type = static_cast<EntryType>(s.type);
        v.size = s.size;
        v.mode = s.mode;
        v.uid = s.uid;
        v.gid = s.gid;
        v.hash = s.flags & kSumHash ? s.sum : nullptr;
        v.hash_short = s.flags & kSumShort;
        v.sum = s.flags & kSumText ? std::string_view(arena_.data() + text_at(s.sum)) : std::string_view();
        v.has_ctime = s.flags & kHasCtime;
        v.has_inode = s.flags & kHasInode;
        v.ctime_ns = s.ctime_ns;
        v.dev = s.dev;
        v.ino = s.ino;
        v.from = tags_[s.from];
        visit(v);
    }
}

// A null from asks for any tag, an empty one for entries without a tag, which is id 0. A tag not
// in the table can be on no entry, so the answer is empty.
std::vector<std::string> EntrySet::paths(std::optional<EntryType> type, const std::string *from) const {
    settle();
    uint32_t tag = 0;
    if (from && !from->empty()) {
        auto it = tag_ids_.find(*from);
        if (it == tag_ids_.end()) return {};
        tag = it->second;
    }
    std::vector<std::string> out;
    for (const Slot &s : slots_)
        if ((!type || s.type == static_cast<uint8_t>(*type)) && (!from || s.from == tag)) out.push_back(path_of(s));
    return out;
}

size_t EntrySet::count(std::optional<EntryType> type) const {
    settle();
    if (!type) return slots_.size();
    return static_cast<size_t>(std::count_if(slots_.begin(), slots_.end(), [&type](const Slot &s) {
        return s.type == static_cast<uint8_t>(*type);
    }));
}

void EntrySet::reserve(size_t entries, size_t text_bytes) {
    slots_.reserve(entries);
    arena_.reserve(text_bytes);
}

void EntrySet::shrink() {
    settle();
    // Packs even a little garbage, unlike settle, and before the trimming, so that the arena is
    // cut to the live text.
    if (garbage_ > 0) repack();
    slots_.shrink_to_fit();
    arena_.shrink_to_fit();
}

size_t EntrySet::bytes_held() const {
    size_t bytes = slots_.capacity() * sizeof(Slot) + arena_.capacity();
    bytes += tags_.capacity() * sizeof(std::string);
    for (const std::string &tag : tags_)
        if (tag.capacity() > 15) bytes += tag.capacity() + 1;
    // A node per tag (its key, id and link) and a pointer per bucket.
    bytes += tag_ids_.size() * (sizeof(std::string) + 16) + tag_ids_.bucket_count() * sizeof(void *);
    return bytes;
}

bool EntrySet::find_known(const std::string &path, KnownEntry &known) const {
    EntryRow row;
    if (!find(path, row)) return false;
    known.entry = std::move(row.tree);
    known.has_ctime = row.has_ctime;
    known.has_inode = row.has_inode;
    return true;
}

// Sums of different kinds count as different even for the same content, which is why
// WalkedSet::sum_kind keeps to the kind on record. Two entries without a sum are equal here.
bool EntrySet::same_sum(const EntrySet &a, const Slot &x, const EntrySet &b, const Slot &y) {
    const uint8_t kinds = kSumHash | kSumText | kSumShort;
    if ((x.flags & kinds) != (y.flags & kinds)) return false;
    if (x.flags & kSumHash) return std::memcmp(x.sum, y.sum, x.flags & kSumShort ? 16 : 32) == 0;
    if (x.flags & kSumText)
        return std::strcmp(a.arena_.data() + text_at(x.sum), b.arena_.data() + text_at(y.sum)) == 0;
    return true;
}

Comparison compare_sets(const EntrySet &a, const EntrySet &b, const CompareOptions &options) {
    using Slot = EntrySet::Slot;
    a.settle();
    b.settle();
    std::vector<std::string> skip = options.skip;
    std::sort(skip.begin(), skip.end());
    size_t k = 0;
    // Paths come in sorted order, so the skipped ones are met in theirs.
    auto skipped = [&skip, &k](const char *path) {
        while (k < skip.size() && std::strcmp(skip[k].c_str(), path) < 0) ++k;
        // k only moves forward, so paths have to be asked for in rising order; leaving some out
        // does no harm.
        return k < skip.size() && std::strcmp(skip[k].c_str(), path) == 0;
    };
    auto counts = [&options](const Slot &y) {
        // With a limit of 100, an entry of b changed at 100 or later is ignored, so its path is
        // neither added nor changed; one without a change time still counts.
        return !options.older || !(y.flags & kHasCtime) || y.ctime_ns < *options.older;
    };
    auto left_out = [&options](const Slot &s) {
        return options.no_dirs && s.type == static_cast<uint8_t>(EntryType::dir);
    };
    auto older_sum = [](const Slot &s) {
        return s.type == static_cast<uint8_t>(EntryType::file) && (s.flags & (kSumHash | kSumShort)) == kSumHash;
    };
    Comparison out;
    // A's entry x counted in list.
    auto count = [&out, &older_sum](std::vector<std::string> &list, const Slot &x, const char *path) {
        list.push_back(path);
        if (older_sum(x)) out.older_sums.push_back(path);
    };

    const GrowingBlock<Slot> &as = a.slots_, &bs = b.slots_;
    size_t i = 0, j = 0;
    while (i < as.size() || j < bs.size()) {
        int c = i == as.size() ? 1 : j == bs.size() ? -1 : std::strcmp(a.path_of(as[i]), b.path_of(bs[j]));
        if (c < 0) {
            const Slot &x = as[i++];
            const char *path = a.path_of(x);
            if (!skipped(path) && !left_out(x)) count(out.missing, x, path);
        } else if (c > 0) {
            const Slot &y = bs[j++];
            const char *path = b.path_of(y);
            if (counts(y) && !skipped(path) && !left_out(y)) out.added.push_back(path);
        } else {
            const Slot &x = as[i++], &y = bs[j++];
            const char *path = a.path_of(x);
            // no_dirs goes by a's type: a directory that became a file is passed over, a file that
            // became a directory is changed.
            if (!counts(y) || skipped(path) || left_out(x)) continue;
            // Content goes before metadata, so an entry with both a new sum and a new mode is
            // listed in changed alone. Times and inodes are not compared.
            if (x.type != y.type || x.size != y.size || !EntrySet::same_sum(a, x, b, y))
                count(out.changed, x, path);
            else if (x.mode != y.mode || x.uid != y.uid || x.gid != y.gid)
                count(out.meta, x, path);
            else if (options.want_same)
                out.same.push_back(path);
        }
    }
    return out;
}

WalkedSet::WalkedSet(EntrySet &out, const EntrySet *known) : out_(out), known_(known) {
    if (!known_) return;
    // Settled here because known_at reads the slots as they lie; known must stay unchanged during
    // the walk.
    known_->settle();
    // Known tag ids turned into ids of out_, UINT32_MAX until first needed; the empty tag is 0 in
    // both.
    tags_.assign(known_->tags_.size(), UINT32_MAX);
    tags_[0] = 0;
    // Room for what known has and a little more: the tree it was taken of
    // fills the set without its growing.
    size_t n = known_->slots_.size(), text = known_->arena_.size() - known_->garbage_;
    out_.reserve(n + n / 64 + 16, text + text / 64 + 256);
}

const EntrySet::Slot *WalkedSet::known_at(const char *path) {
    const GrowingBlock<Slot> &slots = known_->slots_;
    const size_t n = slots.size();
    if (n == 0) return nullptr;
    auto before = [this, &slots, path](size_t i) { return std::strcmp(known_->path_of(slots[i]), path) < 0; };
    size_t at = std::min(cursor_, n - 1);
    int c = std::strcmp(known_->path_of(slots[at]), path);
    // known_file, sum_kind and take may ask for the same path in turn; a repeat ends here.
    if (c == 0) {
        cursor_ = at;
        return &slots[at];
    }
    if (c < 0) {
        // Ahead of the cursor, as the walk goes: by leaps, then by halves.
        size_t low = at + 1, high = low, step = 1;
        // From slot 10 to a path at slot 15: 11 and 13 are before it, 16 is not, so low is 14 and
        // high 16, and halving ends at 15. A path in the very next slot is found at the first try.
        while (high < n && before(high)) {
            low = high + 1;
            high = low + step;
            step *= 2;
        }
        high = std::min(high, n);
        while (low < high) {
            size_t mid = low + (high - low) / 2;
            if (before(mid))
                low = mid + 1;
            else
                high = mid;
        }
        cursor_ = low;
    } else if (at == 0 || before(at - 1)) {
        cursor_ = at;  // between two known paths: not known
        return nullptr;
    } else {
        // The path lies behind the cursor, so the whole set is searched.
        cursor_ = known_->lower(path);  // out of step
    }
    return cursor_ < n && std::strcmp(known_->path_of(slots[cursor_]), path) == 0 ? &slots[cursor_] : nullptr;
}

uint32_t WalkedSet::tag_of(uint32_t known_tag) {
    uint32_t &id = tags_[known_tag];
    if (id == UINT32_MAX) id = out_.tag_id(known_->tags_[known_tag]);
    return id;
}

bool WalkedSet::known_file(const TreeEntry &e) {
    if (!known_) return false;
    const Slot *k = known_at(e.path.c_str());
    // Zeros stand for an unknown time or inode, so the flags are needed before the values mean
    // anything. Mode and owner need no check: changing them changes the change time.
    const uint8_t needed = kHasCtime | kHasInode | kSumHash;
    return k && k->type == static_cast<uint8_t>(EntryType::file) && (k->flags & needed) == needed &&
           k->size == e.size && k->dev == e.dev && k->ino == e.ino && k->ctime_ns == e.ctime_ns;
}

// Only a file with a SHA-256 on record is summed that way again; all else, unknown paths included,
// gets XXH3-128.
SumKind WalkedSet::sum_kind(const std::string &path) {
    const Slot *k = known_ ? known_at(path.c_str()) : nullptr;
    const uint8_t older = kSumHash | kSumShort;
    return k && k->type == static_cast<uint8_t>(EntryType::file) && (k->flags & older) == kSumHash ? SumKind::sha256
                                                                                                  : SumKind::xxh128;
}

// known is what known_file said of e: then e.sum is not used and the sum is copied from the known
// slot. Passing true for a file that changed would keep the old sum.
void WalkedSet::take(TreeEntry &e, bool known) {
    const Slot *k = known_ ? known_at(e.path.c_str()) : nullptr;
    EntryView v = view_of(e);
    // known_file found k as it is: its sum as it is held.
    if (known && k) {
        v.hash = k->sum;
        v.hash_short = k->flags & kSumShort;
    }
    Slot s;
    out_.fill(s, v);
    // A walk gives no from, so the tag comes from the known entry; a new path keeps the empty one.
    if (k) s.from = tag_of(k->from);
    out_.place(s, v.path);
}

// Settles the puts, drops garbage and gives back what the constructor reserved too much.
void WalkedSet::finish() { out_.shrink(); }

}  // namespace qiv
