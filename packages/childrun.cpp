/*
 * Runs a program by fork and exec with its standard output on a pipe and hands that output back
 * line by line from one buffer. start() makes all it can before fork, so the child needs no
 * allocation of its own up to exec. The parent calls next_piece() until it gives false, then
 * close() for the wait status that describe_failure() turns into words. Destruction and move
 * assignment go through close() too, so a started child is waited for.
 */
#include "packages/childrun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace qiv {

namespace {

constexpr size_t kBufferSize = 8192;  // several pieces per read()

bool plainWord(const std::string &word) {
    if (word.empty()) return false;
    for (unsigned char c : word) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     std::strchr("_./,:=+@%-", c) != nullptr;
        // strchr also matches the terminator of its own string, so without the second test a NUL
        // byte would pass as plain.
        if (!plain || c == '\0') return false;
    }
    return true;
}

void writeAll(int fd, const char *text, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, text, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        len -= static_cast<size_t>(n);
    }
}

const char *reasonText(int err) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    // strerror may translate and allocate, which a forked child of a
    // threaded process must not do; this one is a plain table look-up.
    if (const char *text = strerrordesc_np(err)) return text;
#else
    (void)err;
#endif
    return "cannot execute";
}

// In the forked child: only async-signal-safe calls until exec.
[[noreturn]] void execChild(int writeEnd, const char *path, char *const argv[],
                            const std::string &failPrefix) {
    // When the parent runs with descriptor 1 closed, the pipe itself can get that number. dup2
    // onto the same number would leave close-on-exec set and the program would lose its output; a
    // copy made by dup2 does not carry that flag.
    if (writeEnd == STDOUT_FILENO) {
        fcntl(writeEnd, F_SETFD, 0);  // keep it across exec
    } else {
        dup2(writeEnd, STDOUT_FILENO);
    }
    // The interpreter ignores SIGPIPE; the programs expect the default.
    signal(SIGPIPE, SIG_DFL);
    // The signal mask survives exec, so signals blocked in the forking thread would stay blocked
    // in the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(path, argv);
    int err = errno;
    const char *reason = reasonText(err);
    writeAll(STDERR_FILENO, failPrefix.data(), failPrefix.size());
    writeAll(STDERR_FILENO, reason, std::strlen(reason));
    writeAll(STDERR_FILENO, "\n", 1);
    // exit() would run the parent's exit handlers and flush its copied stdio buffers a second
    // time.
    _exit(127);
}

}  // namespace

ChildRun::ChildRun(ChildRun &&other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      buf_(std::move(other.buf_)),
      begin_(other.begin_),
      end_(other.end_),
      eof_(other.eof_) {}

ChildRun &ChildRun::operator=(ChildRun &&other) noexcept {
    if (this != &other) {
        close();
        pid_ = std::exchange(other.pid_, -1);
        fd_ = std::exchange(other.fd_, -1);
        buf_ = std::move(other.buf_);
        begin_ = other.begin_;
        end_ = other.end_;
        eof_ = other.eof_;
    }
    return *this;
}

ChildRun::~ChildRun() { close(); }

ChildRun ChildRun::start(const std::string &program, const std::vector<std::string> &args) {
    // Everything the child needs is made before fork.
    std::vector<char *> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::string failPrefix = "qivinstall: cannot execute " + program + ": ";

    ChildRun run;
    run.buf_ = std::make_unique<char[]>(kBufferSize);
    int ends[2];
    // Close-on-exec, so no other child (a nested run's) holds our pipe.
    if (pipe2(ends, O_CLOEXEC) != 0) return ChildRun();
    pid_t pid = fork();
    if (pid < 0) {
        int err = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        errno = err;
        return ChildRun();
    }
    // Only the parent goes on past here. It must drop its own write end, or read() would never
    // report the end of the output.
    if (pid == 0) execChild(ends[1], program.c_str(), argv.data(), failPrefix);
    ::close(ends[1]);
    run.pid_ = pid;
    run.fd_ = ends[0];
    return run;
}

// A line of 1500 bytes plus its newline comes out as 1023 bytes, then the other 478. A last line
// without a newline comes out only once eof_ is set.
bool ChildRun::next_piece(std::string_view &piece) {
    if (fd_ < 0) return false;
    char *buf = buf_.get();
    for (;;) {
        size_t avail = end_ - begin_;
        size_t scan = avail < kMaxPiece ? avail : kMaxPiece;
        const void *nl = std::memchr(buf + begin_, '\n', scan);
        size_t len = 0;
        if (nl) {
            len = static_cast<size_t>(static_cast<const char *>(nl) - (buf + begin_)) + 1;
        } else if (avail >= kMaxPiece || (eof_ && avail > 0)) {
            len = scan;
        } else if (eof_) {
            return false;
        }
        if (len > 0) {
            piece = std::string_view(buf + begin_, len);
            begin_ += len;
            return true;
        }
        // Less than a piece is buffered: keep it at the front, read more.
        if (begin_ > 0) {
            std::memmove(buf, buf + begin_, avail);
            begin_ = 0;
            end_ = avail;
        }
        // Fewer than kMaxPiece bytes are kept here, so at least 8192 - 1022 = 7170 are free. With
        // no room left, read() would return 0 and pass for the end of the output.
        ssize_t n = read(fd_, buf + end_, kBufferSize - end_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            eof_ = true;  // a read error ends the output like its end does
        } else {
            end_ += static_cast<size_t>(n);
        }
    }
}

// The pipe is closed before the wait: a child still writing then gets SIGPIPE or an error instead
// of blocking on a full pipe while we wait for it. A second call finds pid_ cleared and returns
// -1.
int ChildRun::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    pid_ = -1;
    begin_ = end_ = 0;
    eof_ = false;
    return got < 0 ? -1 : status;
}

std::string display_command(const std::string &program, const std::vector<std::string> &args) {
    std::string line;
    auto append = [&line](const std::string &word) {
        if (plainWord(word)) {
            line += word;
            return;
        }
        line += '\'';
        for (char c : word) {
            // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
            // added and a new one opened: it's becomes 'it'\''s'.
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
    // Tested first: with the usual Linux encoding -1 is neither an exit nor a signal, and the
    // empty string at the end would read as success.
    if (status == -1) return program + " could not be waited for";
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0) return std::string();
        return program + " exited with status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) return program + " was killed by signal " + std::to_string(WTERMSIG(status));
    return std::string();
}

}  // namespace qiv
