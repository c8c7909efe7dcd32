// A child program whose standard output the installer reads, piece by
// piece, through a pipe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/child_process.h"
#include "common/stop_request.h"
#include "packages/error_lines.h"
#include "packages/piece_reader.h"

namespace qiv {

// Move-only; the pipe is closed and the child waited for on every path out.
// Every wait also watches for a stop request (see stop_request.h): the
// program is then stopped with its whole process group (see
// ChildProcess::stop_group) and the run ends.
class ChildRun {
public:
    static constexpr size_t kMaxPiece = PieceReader::kMaxPiece;

    ChildRun() = default;
    ChildRun(ChildRun &&other) noexcept;
    ChildRun &operator=(ChildRun &&other) noexcept;
    ~ChildRun() { close(); }

    // Runs program with args after it; standard input is ours. Standard
    // error is ours too, or, with a sink, a pipe whose bytes are passed on
    // to ours and whose lines go to the sink as they come. When no pipe or
    // process can be made, the result is not running and errno says why (see
    // ChildProcess::start for a program that cannot be executed). While a
    // stop is requested nothing starts: the result is not running and
    // stopped() gives the reason.
    static ChildRun start(const std::string &program, const std::vector<std::string> &args,
                          ErrorSink errors = {});

    bool running() const { return child_.running(); }
    // Why the run was stopped (or never started); none when it was not.
    StopReason stopped() const { return stopped_; }

    // The next piece of the program's output (see PieceReader), reading its
    // error output meanwhile, so neither pipe can fill and stall it. False
    // at the end of the output, and once the run is stopped.
    bool next_piece(std::string_view &piece);

    // Closes the output pipe and waits for the child, reading its error
    // output until it ends. Returns its wait status, or -1 when nothing was
    // running.
    int close();

private:
    // Stops the child when a stop is requested; true once the run is stopped.
    bool stop_if_requested();

    ChildProcess child_;
    PieceReader output_;
    ErrorLines errors_;
    StopReason stopped_ = StopReason::none;
    int stop_status_ = -1;  // the child's wait status from its stop
};

// A command line for people to read: program and arguments separated by
// blanks, each word quoted for the shell where it needs it.
std::string display_command(const std::string &program, const std::vector<std::string> &args);

// "PROGRAM exited with status N" or "PROGRAM was killed by signal N" for a
// wait status that is a failure; empty for a clean exit. A status that
// could not be had (-1) counts as a failure too: success is never assumed.
std::string describe_failure(const std::string &program, int status);

}  // namespace qiv
