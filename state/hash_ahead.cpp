#include "state/hash_ahead.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <algorithm>
#include <vector>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

#include "common/background_thread.h"
#include "common/hex.h"
#include "common/path_parts.h"
#include "common/unique_fd.h"
#include "state/pinned_dir.h"
#include "state/content_sum.h"
#include "state/tree_path.h"

namespace qiv {

namespace {

using Key = std::tuple<uint64_t, uint64_t, uint64_t, int64_t>;
// An XXH3-128 sum, as its 16 bytes.
using Digest = std::array<unsigned char, 16>;

Key key_of(const struct stat &st) {
    return Key(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
               static_cast<uint64_t>(st.st_size),
               static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec);
}

struct Job {
    std::shared_ptr<UniqueFd> top;
    std::string rel;
};

// Made once and never destroyed: at exit the worker may still wait on the
// condition, and destroying a condition a thread waits on never returns.
struct State {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Job> queue;
    bool busy = false;  // the worker is on a job
    bool started = false;
    // Raw digests in a flat list, sorted when first looked up: a product of
    // 200,000 files keeps them all until the walk after the steps has them.
    std::vector<std::pair<Key, Digest>> sums;
    size_t sorted = 0;
    // The directory of the last call, pinned once.
    std::string last_top;
    std::shared_ptr<UniqueFd> last_fd;
};

State &state = *new State;
std::mutex &lock = state.lock;
std::condition_variable &changed = state.changed;
std::deque<Job> &queue = state.queue;
bool &busy = state.busy;
bool &started = state.started;
std::vector<std::pair<Key, Digest>> &sums = state.sums;
size_t &sorted = state.sorted;
std::string &last_top = state.last_top;
std::shared_ptr<UniqueFd> &last_fd = state.last_fd;

bool to_digest(const std::string &hex, Digest &digest) { return bytes_of_hex(hex, digest.data(), digest.size()); }

std::string to_hex(const Digest &digest) { return hex_of(digest.data(), digest.size()); }

// The worker's last parent directory: members come in archive order, a
// directory's files together, so most jobs open only the file itself.
struct ParentCache {
    const UniqueFd *top = nullptr;
    std::string rel;
    std::shared_ptr<UniqueFd> top_hold;
    UniqueFd dir;
};

void hash_one(const Job &job, ParentCache &cache) {
    std::string parent_rel(parent_part(job.rel));
    if (!cache.dir || cache.top != job.top.get() || cache.rel != parent_rel) {
        ParentDir parent = open_parent(job.top->get(), job.rel);
        if (!parent.dir) return;
        cache.top = job.top.get();
        cache.top_hold = job.top;
        cache.rel = parent_rel;
        cache.dir = std::move(parent.dir);
    }
    std::string last = parent_rel.empty() ? job.rel : job.rel.substr(parent_rel.size() + 1);
    UniqueFd fd(openat(cache.dir.get(), last.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat before;
    if (!fd || fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode)) return;
    std::string hex;
    uint64_t bytes = 0;
    // Read up to the size it had: the status after tells whether that was
    // all (a file that grew meanwhile is no sum of it).
    if (sum_fd(fd.get(), job.rel, SumKind::xxh128, hex, bytes, static_cast<uint64_t>(before.st_size))) return;
    struct stat after;
    // Changed while it was read (still being written): not a sum of it. A
    // sum counts only for the file with this status, wherever it is now.
    if (fstat(fd.get(), &after) != 0 || key_of(before) != key_of(after) || bytes != static_cast<uint64_t>(after.st_size))
        return;
    Digest digest;
    if (!to_digest(hex, digest)) return;
    std::lock_guard<std::mutex> hold(lock);
    sums.emplace_back(key_of(after), digest);
}

void *work(void *) {
    // Only what the unpacking leaves of the processors: the programs the
    // run waits for come first, and what is not hashed by the end of the
    // steps the walk after them finishes.
    struct sched_param idle {};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
    ParentCache cache;
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [] { return !queue.empty(); });
            job = std::move(queue.front());
            queue.pop_front();
            busy = true;
        }
        hash_one(job, cache);
        {
            std::lock_guard<std::mutex> hold(lock);
            busy = false;
        }
        changed.notify_all();
    }
}

}  // namespace

HostError hash_ahead(const std::string &top, const std::string &rel) {
    if (std::string problem = relative_path_problem(rel); !problem.empty()) return {};
    std::shared_ptr<UniqueFd> top_fd;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (top == last_top) top_fd = last_fd;
    }
    if (!top_fd) {
        PinnedDir pinned;
        if (HostError e = pin_directory(top, "open directory", top, pinned)) return e;
        top_fd = std::make_shared<UniqueFd>(std::move(pinned.dir));
    }
    std::lock_guard<std::mutex> hold(lock);
    last_top = top;
    last_fd = top_fd;
    if (!started) {
        if (!start_background_thread(work)) return {};  // no worker: the walk after the steps hashes
        started = true;
    }
    queue.push_back(Job{top_fd, rel});
    // The worker is woken for a batch, not for each member: hundreds of
    // thousands of small files would cost as many wake-ups. What is left
    // when the steps end is hashed by the wait.
    if (queue.size() % 32 == 0) changed.notify_all();
    return {};
}

void hash_ahead_wait() {
    // What is left is hashed here too, at the caller's priority, beside the
    // worker: at its idle one the worker alone would wait for whatever else
    // keeps a busy machine's processors.
    ParentCache cache;
    std::unique_lock<std::mutex> hold(lock);
    while (!queue.empty()) {
        Job job = std::move(queue.front());
        queue.pop_front();
        hold.unlock();
        hash_one(job, cache);
        hold.lock();
    }
    changed.wait(hold, [] { return queue.empty() && !busy; });
    last_top.clear();
    last_fd.reset();
}

std::string hash_ahead_sum(uint64_t dev, uint64_t ino, uint64_t size, int64_t ctime_ns) {
    std::lock_guard<std::mutex> hold(lock);
    if (sorted != sums.size()) {
        // A file hashed twice has one status per content: either sum is its.
        std::sort(sums.begin(), sums.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        sorted = sums.size();
    }
    Key key(dev, ino, size, ctime_ns);
    auto it = std::lower_bound(sums.begin(), sums.end(), key,
                               [](const auto &item, const Key &k) { return item.first < k; });
    return it == sums.end() || it->first != key ? std::string() : to_hex(it->second);
}

void hash_ahead_forget() {
    std::lock_guard<std::mutex> hold(lock);
    sums.clear();
    sums.shrink_to_fit();
    sorted = 0;
}

size_t hash_ahead_count() {
    std::lock_guard<std::mutex> hold(lock);
    return sums.size();
}

}  // namespace qiv
