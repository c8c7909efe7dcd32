// Reports to the UI script while a package command runs its programs:
// messagefromapp with a text, percentagebalk with a number, each followed by
// update so the window repaints and the UI script's handlers run.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "packages/child_run.h"

namespace qiv {

// The callback words of one command call, made once and evaluated by name
// at each report, so the UI script may redefine its procedures at any time.
// Results and errors of the callbacks are ignored.
class Reports {
public:
    explicit Reports(Tcl_Interp *interp);
    Reports(const Reports &) = delete;
    Reports &operator=(const Reports &) = delete;
    ~Reports();

    // messagefromapp TEXT; update
    void message(const char *text);
    // percentagebalk VALUE; update
    void progress(Tcl_WideInt value);
    // percentagebalk 0; messagefromapp TEXT; update
    void reset(const char *text);

    // messagefromapp with bytes a program printed, as one word.
    void relay(const char *bytes, size_t len);

    // ::qiv::childerror with a line a program wrote to its standard error,
    // when the script defines that procedure (no update follows: the line
    // is for the log and the result, the terminal has it already).
    void child_error(std::string_view line);

    // A line an unpack program printed (the member it unpacked): given to
    // the member sink (member_sink.h), which notes it in the entry set being
    // collected, and to ::qiv::unpacked when the script defines that
    // procedure. What the run wrote is what a rollback may take back. No
    // update follows.
    void unpacked(std::string_view line);
    // A counted run starts: its members carry the next run number.
    void run_started();

private:
    void eval2(Tcl_Obj *command, Tcl_Obj *arg);
    void update();

    Tcl_Interp *interp_;
    Tcl_Obj *message_cmd_;
    Tcl_Obj *percent_cmd_;
    Tcl_Obj *update_cmd_;
    Tcl_Obj *error_cmd_;
    Tcl_Obj *unpacked_cmd_;
};

// The programs one command call ran that failed, for its result, and
// whether a stop ended the call.
class RunFailures {
public:
    // Closes the run (waiting for its program) and notes a failure, or the
    // stop that ended the run.
    void close(ChildRun &run, const std::string &program);
    // When run was stopped (or not started, for a stop) or a stop is
    // pending: closes it as close does and returns true. The command then starts nothing
    // more and makes no more reports.
    bool ended_by_stop(ChildRun &run, const std::string &program);
    // After a stop, during the call or pending at its end: TCL_ERROR with
    // "stopped: REASON" alone as the result and {QIV STOPPED REASON} as the
    // error code. Else TCL_OK with an empty result, or TCL_ERROR naming each
    // failed run, one per line, in the order they ran.
    int finish(Tcl_Interp *interp) const;

private:
    std::string text_;
    StopReason stop_ = StopReason::none;
};

// Each starts program with args (the host's bytes) and consumes all its
// output, or what comes of it until a stop; the run is returned still open.
// When no pipe or process can be had for the program, the process ends with
// a message on standard output and status 1. While a stop is pending nothing
// is started (see ChildRun::start).

// The percentage a counted run reports after pieces pieces of an expected
// size: 100 times pieces divided by size, truncated toward zero; 0 when no
// size is expected (no measurable progress).
int64_t progress_percent(int64_t pieces, int32_t size);

// One progress report per piece, as progress_percent says.
ChildRun counted_run(Reports &reports, const std::string &program,
                     const std::vector<std::string> &args, int32_t size);

// One message report per piece, except a piece that is a newline alone.
ChildRun relayed_run(Reports &reports, const std::string &program,
                     const std::vector<std::string> &args);

}  // namespace qiv
