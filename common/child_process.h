// The one way the installer starts a program: fork and exec, no shell, each
// argument one unchanged word. Move-only; the child is waited for on every
// path out, so none is ever left unreaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace qiv {

// Descriptors the child gets as its standard streams; -1 keeps ours. The
// caller keeps owning them (close-on-exec, so only the copies reach the
// program).
struct ChildStreams {
    int in = -1;
    int out = -1;
    int err = -1;
};

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(ChildProcess &&other) noexcept;
    ChildProcess &operator=(ChildProcess &&other) noexcept;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess() { wait(); }

    // How long stop_group lets a program end by itself after SIGTERM.
    static constexpr std::chrono::milliseconds kStopGrace{3000};

    // Runs program with args after it, in a process group of its own, so
    // that it can be stopped together with whatever it starts. A program
    // path holding "/" is not looked up on PATH. When no process can be made, the result is not
    // running and errno says why. A program that cannot be executed still
    // starts: its child prints the reason on standard error and ends with
    // status 127.
    static ChildProcess start(const std::string &program, const std::vector<std::string> &args,
                              const ChildStreams &streams);

    bool running() const { return pid_ > 0; }

    // Waits for the child. Its wait status, or -1 when nothing was running.
    int wait();
    // The same without waiting: true, with the status, once the child has
    // ended (or when nothing was running: status -1).
    bool try_wait(int &status);

    // Stops the child and everything in its process group: SIGTERM, then,
    // when the child or any member is still alive after grace, SIGKILL.
    // Returns once the child is reaped and no member is left alive (one
    // that is dead but not yet reaped by its new parent counts as gone), at
    // most a second after SIGKILL; with the child's wait status, or -1 when
    // nothing was running.
    int stop_group(std::chrono::milliseconds grace = kStopGrace);

private:
    pid_t pid_ = -1;
};

}  // namespace qiv
