#include "common/child_process.h"

#include "common/full_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

namespace qiv {

namespace {

const char *reason_text(int err) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    // strerror may translate and allocate, which a forked child of a
    // threaded process must not do; this one is a plain table look-up.
    if (const char *text = strerrordesc_np(err)) return text;
#else
    (void)err;
#endif
    return "cannot execute";
}

// Puts fd in place of target for the exec; a descriptor already in place
// only loses its close-on-exec flag.
void put_stream(int fd, int target) {
    if (fd < 0) return;
    if (fd == target) {
        int flags = fcntl(fd, F_GETFD);
        if (flags >= 0) fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    } else {
        dup2(fd, target);
    }
}

// Our signal handlers are no business of the child's: one run between fork
// and exec would act for the installer (exec itself resets them, but only
// once it has happened). Ignored signals stay ignored, as exec keeps them.
void default_caught_signals() {
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0) continue;
        bool caught = (old.sa_flags & SA_SIGINFO) ||
                      (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN);
        if (caught) signal(sig, SIG_DFL);
    }
}

// In the forked child: only async-signal-safe calls until exec. Every
// signal is blocked on arrival here.
[[noreturn]] void exec_child(const ChildStreams &streams, const char *path, char *const argv[],
                             const std::string &fail_prefix) {
    // A group of its own, so that a stop reaches what the program starts;
    // the parent does the same, whichever of the two runs first.
    setpgid(0, 0);
    default_caught_signals();
    put_stream(streams.in, STDIN_FILENO);
    put_stream(streams.out, STDOUT_FILENO);
    put_stream(streams.err, STDERR_FILENO);
    // The interpreter ignores SIGPIPE; the programs expect the default.
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(path, argv);
    const char *reason = reason_text(errno);
    write_all(STDERR_FILENO, fail_prefix.data(), fail_prefix.size());
    write_all(STDERR_FILENO, reason, std::strlen(reason));
    write_all(STDERR_FILENO, "\n", 1);
    _exit(127);
}

}  // namespace

ChildProcess::ChildProcess(ChildProcess &&other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

ChildProcess &ChildProcess::operator=(ChildProcess &&other) noexcept {
    if (this != &other) {
        wait();
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

ChildProcess ChildProcess::start(const std::string &program, const std::vector<std::string> &args,
                                 const ChildStreams &streams) {
    // Everything the child needs is made before fork.
    std::vector<char *> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::string fail_prefix = "qivinstall: cannot execute " + program + ": ";

    // No handler of ours may run in the child before exec: signals wait,
    // blocked, until it has put the defaults back.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    ChildProcess child;
    pid_t pid = fork();
    if (pid == 0) exec_child(streams, program.c_str(), argv.data(), fail_prefix);
    int err = errno;
    if (pid > 0) {
        // Fails only when the child has already made the group and gone on
        // to exec (EACCES): the group is there either way.
        setpgid(pid, pid);
        child.pid_ = pid;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = err;
    return child;
}

int ChildProcess::wait() {
    if (pid_ <= 0) return -1;
    int saved = errno;
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    pid_ = -1;
    errno = saved;
    return got < 0 ? -1 : status;
}

namespace {

// The state and process group of a process, from /proc; false when it is
// gone or cannot be read.
bool read_stat(const char *pid, char &state, pid_t &group) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return false;
    buf[n] = '\0';
    // "PID (COMMAND) STATE PPID PGRP ...": the command may hold anything.
    const char *end = std::strrchr(buf, ')');
    int ppid;
    int pgrp;
    if (!end || std::sscanf(end + 1, " %c %d %d", &state, &ppid, &pgrp) != 3) return false;
    group = pgrp;
    return true;
}

// Whether a member of the group is still alive. A dead member waiting for
// its parent (init, once ours is gone) to reap it counts as gone: some
// inits take seconds for that.
bool group_alive(pid_t group) {
    if (kill(-group, 0) != 0) return false;
    DIR *proc = opendir("/proc");
    if (!proc) return true;
    bool alive = false;
    while (dirent *entry = readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        char state;
        pid_t member_group;
        if (read_stat(entry->d_name, state, member_group) && member_group == group &&
            state != 'Z' && state != 'X') {
            alive = true;
            break;
        }
    }
    closedir(proc);
    return alive;
}

void nap() {
    timespec ten_ms{0, 10 * 1000 * 1000};
    nanosleep(&ten_ms, nullptr);
}

// Polls until the child is reaped and its group is empty, or until deadline.
bool await_group(ChildProcess &child, pid_t group, int &status, bool &reaped,
                 std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (!reaped) reaped = child.try_wait(status);
        if (reaped && !group_alive(group)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        nap();
    }
}

// Killed members die at once; what is left is the kernel finishing them.
constexpr std::chrono::milliseconds kKilledWait{1000};

}  // namespace

int ChildProcess::stop_group(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return -1;
    int saved = errno;
    const pid_t group = pid_;
    // The child by its pid as well: were it outside the group, the final
    // wait must still end.
    auto signal_all = [this, group](int sig) {
        kill(-group, sig);
        if (pid_ > 0) kill(pid_, sig);
    };
    int status = -1;
    bool reaped = false;
    signal_all(SIGTERM);
    auto now = std::chrono::steady_clock::now();
    if (!await_group(*this, group, status, reaped, now + grace)) {
        signal_all(SIGKILL);
        if (!reaped) {
            status = wait();
            reaped = true;
        }
        await_group(*this, group, status, reaped, std::chrono::steady_clock::now() + kKilledWait);
    }
    errno = saved;
    return status;
}

bool ChildProcess::try_wait(int &status) {
    if (pid_ <= 0) {
        status = -1;
        return true;
    }
    int saved = errno;
    pid_t got;
    do {
        got = waitpid(pid_, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    errno = saved;
    if (got == 0) return false;
    if (got < 0) status = -1;
    pid_ = -1;
    return true;
}

}  // namespace qiv
