#include "packages/child_run.h"

#include <poll.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/pipe_pair.h"
#include "packages/wait_hook.h"

namespace qiv {

namespace {

bool plain_word(const std::string &word) {
    if (word.empty()) return false;
    for (unsigned char c : word) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     std::strchr("_./,:=+@%-", c) != nullptr;
        if (!plain || c == '\0') return false;
    }
    return true;
}

}  // namespace

ChildRun::ChildRun(ChildRun &&other) noexcept
    : child_(std::move(other.child_)),
      output_(std::move(other.output_)),
      errors_(std::move(other.errors_)),
      stopped_(std::exchange(other.stopped_, StopReason::none)),
      stop_status_(std::exchange(other.stop_status_, -1)) {}

ChildRun &ChildRun::operator=(ChildRun &&other) noexcept {
    if (this != &other) {
        close();
        child_ = std::move(other.child_);
        output_ = std::move(other.output_);
        errors_ = std::move(other.errors_);
        stopped_ = std::exchange(other.stopped_, StopReason::none);
        stop_status_ = std::exchange(other.stop_status_, -1);
    }
    return *this;
}

ChildRun ChildRun::start(const std::string &program, const std::vector<std::string> &args,
                         ErrorSink errors) {
    ChildRun run;
    // The wake-up pipe before the check, so that no request can slip
    // between the check and the first wait.
    stop_wake_fd();
    run.stopped_ = stop_reason();
    if (run.stopped_ != StopReason::none) return run;
    PipePair out;
    PipePair err;
    if (!out.open() || (errors && !err.open())) return ChildRun();
    run.child_ = ChildProcess::start(program, args, {-1, out.write_end.get(), errors ? err.write_end.get() : -1});
    if (!run.running()) return ChildRun();
    // Only the child keeps the write ends: ours close here, so the ends of
    // its output are seen.
    run.output_ = PieceReader(std::move(out.read_end));
    if (errors) run.errors_ = ErrorLines(std::move(err.read_end), std::move(errors));
    return run;
}

bool ChildRun::stop_if_requested() {
    if (stopped_ != StopReason::none) return true;
    if (!child_.running()) return false;
    StopReason why = stop_reason();
    if (why == StopReason::none) return false;
    stopped_ = why;
    stop_status_ = child_.stop_group();
    output_.close();
    return true;
}

bool ChildRun::next_piece(std::string_view &piece) {
    const int wake = stop_wake_fd();
    // A silence from the program lets the wait hook run (see wait_hook.h);
    // it may request a stop, which the next round sees.
    WaitHookPacer pacer;
    for (;;) {
        // Before what is buffered: a stop asked for in a report on the last
        // piece ends the run at once.
        if (stop_if_requested()) return false;
        if (output_.take(piece)) return true;
        if (output_.at_end() || output_.fd() < 0) return false;
        // poll leaves out a closed error pipe (-1) and a missing wake-up.
        pollfd fds[3] = {{output_.fd(), POLLIN, 0}, {errors_.fd(), POLLIN, 0}, {wake, POLLIN, 0}};
        int ready = poll(fds, 3, pacer.timeout_ms(-1));
        if (ready < 0) {
            if (errno != EINTR) output_.fill();  // let the read say what is wrong
            continue;
        }
        pacer.tick();
        if (ready == 0) continue;
        if (fds[2].revents) clear_stale_wake();
        if (fds[1].revents) errors_.read_once();
        if (fds[0].revents) output_.fill();
    }
}

int ChildRun::close() {
    output_.close();
    // The child may still be writing errors, and would stall on a full pipe:
    // read them while waiting for it. What its own children keep open is not
    // waited for once it has ended. A stop request ends the wait as well.
    int status = stop_status_;
    if (child_.running()) {
        const int wake = stop_wake_fd();
        WaitHookPacer pacer;
        while (!child_.try_wait(status)) {
            if (stop_if_requested()) {
                status = stop_status_;
                break;
            }
            pollfd fds[2] = {{errors_.fd(), POLLIN, 0}, {wake, POLLIN, 0}};
            int ready = poll(fds, 2, pacer.timeout_ms(50));
            pacer.tick();
            if (ready <= 0) continue;
            if (fds[1].revents) clear_stale_wake();
            if (fds[0].revents) errors_.read_once();
        }
    }
    while (errors_.open()) {
        pollfd fd = {errors_.fd(), POLLIN, 0};
        if (poll(&fd, 1, 0) <= 0) break;
        errors_.read_once();
    }
    errors_.close();
    stop_status_ = -1;
    return status;
}

std::string display_command(const std::string &program, const std::vector<std::string> &args) {
    std::string line;
    auto append = [&line](const std::string &word) {
        if (plain_word(word)) {
            line += word;
            return;
        }
        line += '\'';
        for (char c : word) {
            if (c == '\'')
                line += "'\\''";
            else
                line += c;
        }
        line += '\'';
    };
    append(program);
    for (const std::string &a : args) {
        line += ' ';
        append(a);
    }
    return line;
}

std::string describe_failure(const std::string &program, int status) {
    if (status == -1) return program + " could not be waited for";
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0) return std::string();
        return program + " exited with status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) return program + " was killed by signal " + std::to_string(WTERMSIG(status));
    return std::string();
}

}  // namespace qiv
