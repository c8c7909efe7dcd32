#include "common/stop_request.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace qiv {

namespace {

// Signal handlers read and write these: lock-free atomics only.
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler needs lock-free atomics");
std::atomic<int> requested{static_cast<int>(StopReason::none)};
std::atomic<int> wake_write{-1};

struct WakePipe {
    int read_end = -1;
    WakePipe() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
        read_end = ends[0];
        wake_write.store(ends[1]);
    }
};

// Made once, on first use, and kept for the life of the process.
const WakePipe &wake_pipe() {
    static const WakePipe pipe;
    return pipe;
}

void drain(int fd) {
    char bytes[64];
    for (;;) {
        ssize_t n = read(fd, bytes, sizeof bytes);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        return;  // empty (EAGAIN)
    }
}

}  // namespace

const char *stop_reason_name(StopReason reason) {
    switch (reason) {
        case StopReason::none: return "";
        case StopReason::cancelled: return "cancelled";
        case StopReason::sigint: return "SIGINT";
        case StopReason::sigterm: return "SIGTERM";
        case StopReason::sighup: return "SIGHUP";
    }
    return "";
}

StopReason stop_reason_for_signal(int signo) {
    switch (signo) {
        case SIGINT: return StopReason::sigint;
        case SIGTERM: return StopReason::sigterm;
        case SIGHUP: return StopReason::sighup;
        default: return StopReason::none;
    }
}

void request_stop(StopReason reason) {
    if (reason == StopReason::none) return;
    int saved = errno;
    int none = static_cast<int>(StopReason::none);
    requested.compare_exchange_strong(none, static_cast<int>(reason));
    // After the reason: a waiter woken by this byte finds it set. A full
    // pipe wakes as well as one more byte would.
    int fd = wake_write.load();
    if (fd >= 0) {
        char byte = 0;
        ssize_t ignored = write(fd, &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

StopReason stop_reason() { return static_cast<StopReason>(requested.load()); }

StopReason reset_stop() {
    // The reason first: a request that comes after it keeps its byte or
    // is seen by the waiter's check of stop_reason.
    auto old = static_cast<StopReason>(requested.exchange(static_cast<int>(StopReason::none)));
    int saved = errno;
    if (wake_pipe().read_end >= 0) drain(wake_pipe().read_end);
    errno = saved;
    return old;
}

int stop_wake_fd() { return wake_pipe().read_end; }

void clear_stale_wake() {
    if (stop_requested() || wake_pipe().read_end < 0) return;
    int saved = errno;
    drain(wake_pipe().read_end);
    errno = saved;
}

}  // namespace qiv
