/*
 * One atomic hook is shared by all threads, while a per-thread flag stops re-entry; a wait takes
 * its poll timeout from a pacer, then calls tick to run the hook once due.
 */
#include "packages/wait_hook.h"

#include <atomic>

namespace qiv {

namespace {

std::atomic<WaitHook> installed{nullptr};
thread_local bool inside = false;

}  // namespace

WaitHook set_wait_hook(WaitHook hook) { return installed.exchange(hook); }

bool wait_hook_set() { return installed.load() != nullptr; }

void call_wait_hook() {
    WaitHook hook = installed.load();
    if (!hook || inside) return;
    inside = true;
    hook();
    inside = false;
}

WaitHookPacer::WaitHookPacer() : due_(std::chrono::steady_clock::now() + kWaitHookInterval) {}

int WaitHookPacer::timeout_ms(int limit_ms) const {
    if (!wait_hook_set()) return limit_ms;
    // Rounded up, so 0.4 ms left gives 1, not a zero timeout that would spin until due.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(due_ - std::chrono::steady_clock::now());
    int ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    return (limit_ms >= 0 && limit_ms < ms) ? limit_ms : ms;
}

void WaitHookPacer::tick() {
    if (!wait_hook_set()) return;
    auto now = std::chrono::steady_clock::now();
    if (now < due_) return;
    call_wait_hook();
    // The clock is read again so that a slow hook is not due again at once.
    due_ = std::chrono::steady_clock::now() + kWaitHookInterval;
}

}  // namespace qiv
