#include "common/child_process.h"

#include "common/full_write.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// In the forked child: only async-signal-safe calls until exec.
[[noreturn]] void exec_child(const ChildStreams &streams, const char *path, char *const argv[],
                             const std::string &fail_prefix) {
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

    ChildProcess child;
    pid_t pid = fork();
    if (pid < 0) return child;
    if (pid == 0) exec_child(streams, program.c_str(), argv.data(), fail_prefix);
    child.pid_ = pid;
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
