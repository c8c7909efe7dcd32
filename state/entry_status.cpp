#include "state/entry_status.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "common/background_thread.h"

namespace qiv {

namespace {

enum : unsigned char { kFree, kClaimed, kDone };

// Made once and never destroyed: at exit the helper may still wait on the
// condition, and destroying a condition a thread waits on never returns.
struct Helper {
    std::mutex lock;
    std::condition_variable changed;
    EntryStatus *offered = nullptr;  // not picked up yet
    EntryStatus *working = nullptr;  // being worked on
    bool started = false;
    bool failed = false;  // no thread could be made: every walk goes alone
    std::atomic<size_t> taken{0};
};

Helper &helper = *new Helper;

bool claim(EntryStatus::Slot &slot) {
    unsigned char free = kFree;
    return slot.state.compare_exchange_strong(free, kClaimed, std::memory_order_acq_rel);
}

void fill(int dir, const std::string &name, EntryStatus::Slot &slot) {
    slot.err = fstatat(dir, name.c_str(), &slot.st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    slot.state.store(kDone, std::memory_order_release);
}

void *work(void *) {
    for (;;) {
        EntryStatus *job;
        {
            std::unique_lock<std::mutex> hold(helper.lock);
            helper.changed.wait(hold, [] { return helper.offered != nullptr; });
            job = helper.working = helper.offered;
            helper.offered = nullptr;
        }
        // From the last entry back, until one the walk has claimed.
        const std::vector<std::string> &names = job->names();
        size_t taken = 0;
        for (size_t i = names.size(); i-- > 0;) {
            if (!claim(job->slots()[i])) break;
            fill(job->dir(), names[i], job->slots()[i]);
            ++taken;
        }
        helper.taken.fetch_add(taken, std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> hold(helper.lock);
            helper.working = nullptr;
        }
        helper.changed.notify_all();
    }
}

// Starts the helper once; false when there is none (held: helper.lock).
bool have_helper() {
    if (helper.started || helper.failed) return helper.started;
    helper.started = start_background_thread(work);
    helper.failed = !helper.started;
    return helper.started;
}

}  // namespace

EntryStatus::EntryStatus(int dir, const std::vector<std::string> &names) : dir_(dir), names_(names) {
    if (names.size() < kFewest) return;
    // One directory at a time: a directory walked while the helper is still
    // on the one above it goes alone.
    std::lock_guard<std::mutex> hold(helper.lock);
    if (helper.offered || helper.working || !have_helper()) return;
    slots_.reset(new Slot[names.size()]);
    helper.offered = this;
    shared_ = true;
    helper.changed.notify_all();
}

EntryStatus::~EntryStatus() {
    if (!shared_) return;
    std::unique_lock<std::mutex> hold(helper.lock);
    if (helper.offered == this) {
        helper.offered = nullptr;  // never picked up
        return;
    }
    helper.changed.wait(hold, [this] { return helper.working != this; });
}

int EntryStatus::at(size_t i, struct stat &st) {
    if (!shared_) return fstatat(dir_, names_[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    Slot &slot = slots_[i];
    if (claim(slot)) {
        fill(dir_, names_[i], slot);
    } else {
        // The helper is in its fstatat for this one.
        for (unsigned spins = 0; slot.state.load(std::memory_order_acquire) != kDone; ++spins)
            if (spins >= 64) sched_yield();
    }
    st = slot.st;
    return slot.err;
}

size_t EntryStatus::taken_by_helper() { return helper.taken.load(std::memory_order_relaxed); }

}  // namespace qiv
