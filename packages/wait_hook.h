// A hook for the waits on a child program: while a package command waits
// for the program's next output, or for its end, the hook is called after
// every kWaitHookInterval of waiting. The shell with a window installs one
// that keeps the window painted (see shell/event_restriction.h); with none
// installed, as in a tclsh that loaded the package, a wait only waits.
#pragma once

#include <chrono>

namespace qiv {

using WaitHook = void (*)();

constexpr std::chrono::milliseconds kWaitHookInterval{50};

// Installs hook (nullptr removes it) for every thread; returns the one it
// replaces.
WaitHook set_wait_hook(WaitHook hook);
bool wait_hook_set();

// Calls the hook, unless none is set or the calling thread is already
// inside it: a script the hook lets run may itself start a program and
// wait, and that inner wait then only waits.
void call_wait_hook();

// Paces the hook through one wait: due kWaitHookInterval after the wait
// began, then again that long after each call.
class WaitHookPacer {
public:
    WaitHookPacer();
    // The poll timeout in milliseconds until the hook is due, at most
    // limit_ms (-1: no limit); limit_ms itself when no hook is set.
    int timeout_ms(int limit_ms) const;
    // Calls the hook when it is due.
    void tick();

private:
    std::chrono::steady_clock::time_point due_;
};

}  // namespace qiv
