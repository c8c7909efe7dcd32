/*
 * Runs child programs for Tcl commands and turns their output into script callbacks. counted_run
 * and relayed_run start a program, read it piece by piece and report through Reports; the caller
 * then passes the returned run to RunFailures, whose finish sets the command's result. Callbacks
 * run in the same interpreter and each report clears its result, so finish has to come after the
 * last report.
 */
#include "packages/progress.h"

#include <cerrno>

#include "common/command_result.h"
#include "common/host_words.h"
#include "common/output.h"
#include "packages/member_sink.h"

namespace qiv {

namespace {

// The reference taken here is the one ~Reports gives back; it keeps the word alive between
// evaluations.
Tcl_Obj *held_word(const char *text) {
    Tcl_Obj *obj = Tcl_NewStringObj(text, -1);
    Tcl_IncrRefCount(obj);
    return obj;
}

ChildRun start_or_exit(Reports &reports, const std::string &program,
                       const std::vector<std::string> &args) {
    ChildRun run = ChildRun::start(program, args,
                                   [&reports](std::string_view line) { reports.child_error(line); });
    // A run that a stop kept from starting is returned as it is, for RunFailures to note; only a
    // real failure to start ends the process.
    if (!run.running() && run.stopped() == StopReason::none) {
        host_failure("could not execute command '" + display_command(program, args) + "'", errno);
    }
    return run;
}

}  // namespace

Reports::Reports(Tcl_Interp *interp)
    : interp_(interp),
      message_cmd_(held_word("messagefromapp")),
      percent_cmd_(held_word("percentagebalk")),
      update_cmd_(held_word("update")),
      error_cmd_(held_word("::qiv::childerror")),
      unpacked_cmd_(held_word("::qiv::unpacked")) {}

Reports::~Reports() {
    Tcl_DecrRefCount(message_cmd_);
    Tcl_DecrRefCount(percent_cmd_);
    Tcl_DecrRefCount(update_cmd_);
    Tcl_DecrRefCount(error_cmd_);
    Tcl_DecrRefCount(unpacked_cmd_);
}

void Reports::run_started() {
    if (const MemberSink *sink = member_sink()) sink->run_started(interp_);
}

void Reports::unpacked(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (const MemberSink *sink = member_sink()) sink->member(interp_, line);
    Tcl_CmdInfo info;
    // Looked up for each line, so a script may define or remove the procedure during a run.
    if (!Tcl_GetCommandInfo(interp_, "::qiv::unpacked", &info)) return;
    eval2(unpacked_cmd_, script_word(line.data(), line.size()));
}

void Reports::child_error(std::string_view line) {
    Tcl_CmdInfo info;
    if (!Tcl_GetCommandInfo(interp_, "::qiv::childerror", &info)) return;
    eval2(error_cmd_, script_word(line.data(), line.size()));
}

void Reports::eval2(Tcl_Obj *command, Tcl_Obj *arg) {
    // The callers pass a new object; holding a reference keeps it through the evaluation, and
    // dropping it below lets it be freed.
    Tcl_IncrRefCount(arg);
    Tcl_Obj *objv[2] = {command, arg};
    Tcl_EvalObjv(interp_, 2, objv, 0);
    Tcl_DecrRefCount(arg);
    Tcl_ResetResult(interp_);
}

void Reports::update() {
    Tcl_EvalObjv(interp_, 1, &update_cmd_, 0);
    Tcl_ResetResult(interp_);
}

void Reports::message(const char *text) {
    eval2(message_cmd_, Tcl_NewStringObj(text, -1));
    update();
}

void Reports::progress(Tcl_WideInt value) {
    eval2(percent_cmd_, Tcl_NewWideIntObj(value));
    update();
}

void Reports::reset(const char *text) {
    // Both callbacks precede the single update, so one repaint can show both changes.
    eval2(percent_cmd_, Tcl_NewIntObj(0));
    eval2(message_cmd_, Tcl_NewStringObj(text, -1));
    update();
}

void Reports::relay(const char *bytes, size_t len) {
    eval2(message_cmd_, script_word(bytes, len));
    update();
}

void RunFailures::close(ChildRun &run, const std::string &program) {
    int status = run.close();
    // A stopped run is not listed as a failure, since its exit status may only reflect the stop.
    // The first stop reason noted is kept.
    if (run.stopped() != StopReason::none) {
        if (stop_ == StopReason::none) stop_ = run.stopped();
        return;
    }
    std::string failure = describe_failure(program, status);
    if (failure.empty()) return;
    if (!text_.empty()) text_ += '\n';
    text_ += failure;
}

bool RunFailures::ended_by_stop(ChildRun &run, const std::string &program) {
    // A pending stop counts even when this run ended by itself, so the caller learns not to start
    // another program.
    if (run.stopped() == StopReason::none && !stop_requested()) return false;
    close(run, program);
    return true;
}

int RunFailures::finish(Tcl_Interp *interp) const {
    // A stop outranks failures noted earlier: their text is left out of the result.
    StopReason stop = stop_ != StopReason::none ? stop_ : stop_reason();
    if (stop != StopReason::none) {
        const char *why = stop_reason_name(stop);
        set_result(interp, std::string("stopped: ") + why, TCL_ERROR);
        Tcl_SetErrorCode(interp, "QIV", "STOPPED", why, static_cast<char *>(nullptr));
        return TCL_ERROR;
    }
    if (text_.empty()) {
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text_.c_str(), static_cast<int>(text_.size())));
    return TCL_ERROR;
}

int64_t progress_percent(int64_t pieces, int32_t size) {
    // 5 pieces of an expected 8 give 500 / 8 = 62; 10 of 8 give 125, as nothing caps the value at
    // 100.
    return size != 0 ? pieces * 100 / size : 0;
}

ChildRun counted_run(Reports &reports, const std::string &program,
                     const std::vector<std::string> &args, int32_t size) {
    // Announced before the start, so the sink hears of the run before its first member arrives.
    reports.run_started();
    ChildRun run = start_or_exit(reports, program, args);
    // 64 bits: the count cannot overflow however long the output is.
    int64_t pieces = 0;
    std::string_view piece;
    // With no expected size every piece still reports, so the window keeps
    // repainting.
    while (run.next_piece(piece)) {
        reports.unpacked(piece);
        reports.progress(progress_percent(++pieces, size));
    }
    return run;
}

ChildRun relayed_run(Reports &reports, const std::string &program,
                     const std::vector<std::string> &args) {
    ChildRun run = start_or_exit(reports, program, args);
    std::string_view piece;
    while (run.next_piece(piece)) {
        if (piece.size() == 1 && piece[0] == '\n') continue;
        reports.relay(piece.data(), piece.size());
    }
    return run;
}

}  // namespace qiv
