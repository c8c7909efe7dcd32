/*
 * Computes SHA-256 sums on a background thread so that they are ready when asked for. hash_ahead
 * pins the directory and queues a job, the worker hashes one job at a time, and hash_ahead_sum
 * looks the result up by file identity, not by path. One mutex guards the queue, the flags, the
 * sums and the cached directory; one condition signals both new and finished work. Call
 * hash_ahead_wait before reading sums, or a file still queued looks like one with no sum.
 */
#include "packages/hash_ahead.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

#include "common/unique_fd.h"
#include "packages/pinned_dir.h"
#include "packages/sha256.h"
#include "packages/tree_path.h"

namespace qiv {

namespace {

using Key = std::tuple<uint64_t, uint64_t, uint64_t, int64_t>;

// Writing to a file normally moves its ctime, so a sum of older content is no longer found under
// the new key. A ctime of 5 s and 7 ns becomes 5000000007.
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
    std::map<Key, std::string> sums;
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
std::map<Key, std::string> &sums = state.sums;
std::string &last_top = state.last_top;
std::shared_ptr<UniqueFd> &last_fd = state.last_fd;

void hash_one(const Job &job) {
    ParentDir parent = open_parent(job.top->get(), job.rel);
    if (!parent.dir) return;
    // O_NONBLOCK keeps the open from hanging on a FIFO with no writer, and O_NOFOLLOW refuses a
    // symbolic link as the last component; the S_ISREG test then drops what is not a regular file.
    UniqueFd fd(openat(parent.dir.get(), parent.last.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat before;
    if (!fd || fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode)) return;
    std::string hex;
    uint64_t bytes = 0;
    if (sha256_fd(fd.get(), job.rel, hex, bytes)) return;
    struct stat after;
    // Changed while it was read (still being written): not a sum of it.
    if (fstat(fd.get(), &after) != 0 || key_of(before) != key_of(after) || bytes != static_cast<uint64_t>(after.st_size))
        return;
    std::lock_guard<std::mutex> hold(lock);
    sums[key_of(after)] = hex;
}

void *work(void *) {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [] { return !queue.empty(); });
            job = std::move(queue.front());
            queue.pop_front();
            // Set under the same lock as the pop: otherwise a waiter could find the queue empty
            // and the worker idle while this job is still unhashed.
            busy = true;
        }
        hash_one(job);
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
        // Signals stay with the threads that handle them.
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        pthread_t thread;
        bool ok = pthread_create(&thread, nullptr, work, nullptr) == 0;
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (!ok) return {};  // no worker: the walk after the steps hashes
        pthread_detach(thread);
        // Stays false when the thread could not be made, so the next call tries again.
        started = true;
    }
    // The job shares the descriptor, which therefore stays open for queued work even after another
    // directory replaces the cached one.
    queue.push_back(Job{top_fd, rel});
    changed.notify_all();
    return {};
}

void hash_ahead_wait() {
    std::unique_lock<std::mutex> hold(lock);
    // Returns at once when no worker was started, as jobs are queued only after a start.
    changed.wait(hold, [] { return queue.empty() && !busy; });
    last_top.clear();
    last_fd.reset();
}

std::string hash_ahead_sum(uint64_t dev, uint64_t ino, uint64_t size, int64_t ctime_ns) {
    std::lock_guard<std::mutex> hold(lock);
    auto it = sums.find(Key(dev, ino, size, ctime_ns));
    return it == sums.end() ? std::string() : it->second;
}

size_t hash_ahead_count() {
    std::lock_guard<std::mutex> hold(lock);
    return sums.size();
}

}  // namespace qiv
