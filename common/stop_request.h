// The process-wide request to stop the running step: why (a cancel from the
// script, or a signal), and a wake-up descriptor for the loops that wait on
// a child program, so that they notice the request at once.
#pragma once

namespace qiv {

enum class StopReason : int { none = 0, cancelled, sigint, sigterm, sighup };

// "cancelled", "SIGINT", "SIGTERM", "SIGHUP"; "" for none.
const char *stop_reason_name(StopReason reason);

// The reason for one of SIGINT, SIGTERM and SIGHUP; none for any other.
StopReason stop_reason_for_signal(int signo);

// Requests a stop. The first reason stays until reset_stop: a later request
// only wakes the waiters again. Async-signal-safe: a signal handler may call
// it.
void request_stop(StopReason reason);

// The pending request, none when there is none.
StopReason stop_reason();
inline bool stop_requested() { return stop_reason() != StopReason::none; }

// Withdraws the request and empties the wake-up descriptor; returns the
// reason it had.
StopReason reset_stop();

// The read end of the wake-up pipe: readable from a request on, until
// reset_stop. Made on first use, non-blocking and close-on-exec; -1 when
// no pipe could be made (a request is then seen only between waits). Call
// it before waiting on it and before checking stop_reason, so that a
// request made meanwhile wakes the wait.
int stop_wake_fd();

// For a waiter woken with no request pending (a reset came between the
// request and the wake-up): empties the pipe, so the next wait blocks
// again. The waiter then checks stop_reason before it waits.
void clear_stale_wake();

}  // namespace qiv
