// A child program whose standard output the installer reads through a pipe.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qiv {

// One started child program and the read end of its output pipe. Started
// without a shell: each argument reaches the program as one unchanged word.
// Move-only; the pipe is closed and the child waited for on every path out.
class ChildRun {
public:
    // Longest piece: 1023 bytes, as a line buffer of 1024 with its null.
    static constexpr size_t kMaxPiece = 1023;

    ChildRun() = default;
    ChildRun(ChildRun &&other) noexcept;
    ChildRun &operator=(ChildRun &&other) noexcept;
    ChildRun(const ChildRun &) = delete;
    ChildRun &operator=(const ChildRun &) = delete;
    ~ChildRun();

    // Runs program with args after it; standard input and error are ours.
    // A program path holding "/" is not looked up on PATH. When no pipe or
    // process can be made, the result is not running and errno says why.
    // A program that cannot be executed still starts: its child prints the
    // reason on standard error and ends with status 127.
    static ChildRun start(const std::string &program, const std::vector<std::string> &args);

    bool running() const { return pid_ > 0; }

    // The next piece of output: up to and including the next newline, else
    // the next kMaxPiece bytes of a longer line, else the last bytes before
    // the end. False at the end of the output. The view lasts until the
    // next call.
    bool next_piece(std::string_view &piece);

    // Closes the pipe and waits for the child. Returns its wait status, or
    // -1 when nothing was running.
    int close();

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::unique_ptr<char[]> buf_;
    size_t begin_ = 0;
    size_t end_ = 0;
    bool eof_ = false;
};

// A command line for people to read: program and arguments separated by
// blanks, each word quoted for the shell where it needs it.
std::string display_command(const std::string &program, const std::vector<std::string> &args);

// "PROGRAM exited with status N" or "PROGRAM was killed by signal N" for a
// wait status that is a failure; empty for a clean exit. A status that
// could not be had (-1) counts as a failure too: success is never assumed.
std::string describe_failure(const std::string &program, int status);

}  // namespace qiv
