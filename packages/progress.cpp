#include "packages/progress.h"
#include "shell/commands.h"

namespace qiv {

namespace {

Tcl_Obj *heldWord(const char *text) {
    Tcl_Obj *obj = Tcl_NewStringObj(text, -1);
    Tcl_IncrRefCount(obj);
    return obj;
}

// Interpreter words are UTF-8; programs get them as the rest of the host
// does, in the system encoding, like the shell's own argument words.
std::string externalWord(const char *word) {
    Tcl_DString ds;
    Tcl_UtfToExternalDString(nullptr, word, -1, &ds);
    std::string text(Tcl_DStringValue(&ds), static_cast<size_t>(Tcl_DStringLength(&ds)));
    Tcl_DStringFree(&ds);
    return text;
}

ChildRun startOrExit(const std::string &program, const std::vector<const char *> &args) {
    std::vector<std::string> words;
    words.reserve(args.size());
    for (const char *a : args) words.push_back(externalWord(a));
    ChildRun run = ChildRun::start(program, words);
    if (!run.running()) {
        hostFailure("could not execute command '" + display_command(program, words) + "'");
    }
    return run;
}

}  // namespace

Reports::Reports(Tcl_Interp *interp)
    : interp_(interp),
      messageCmd_(heldWord("messagefromapp")),
      percentCmd_(heldWord("percentagebalk")),
      updateCmd_(heldWord("update")) {}

Reports::~Reports() {
    Tcl_DecrRefCount(messageCmd_);
    Tcl_DecrRefCount(percentCmd_);
    Tcl_DecrRefCount(updateCmd_);
}

void Reports::eval2(Tcl_Obj *command, Tcl_Obj *arg) {
    Tcl_IncrRefCount(arg);
    Tcl_Obj *objv[2] = {command, arg};
    Tcl_EvalObjv(interp_, 2, objv, 0);
    Tcl_DecrRefCount(arg);
    Tcl_ResetResult(interp_);
}

void Reports::update() {
    Tcl_EvalObjv(interp_, 1, &updateCmd_, 0);
    Tcl_ResetResult(interp_);
}

void Reports::message(const char *text) {
    eval2(messageCmd_, Tcl_NewStringObj(text, -1));
    update();
}

void Reports::progress(Tcl_WideInt value) {
    eval2(percentCmd_, Tcl_NewWideIntObj(value));
    update();
}

void Reports::reset(const char *text) {
    eval2(percentCmd_, Tcl_NewIntObj(0));
    eval2(messageCmd_, Tcl_NewStringObj(text, -1));
    update();
}

void Reports::relay(const char *bytes, size_t len) {
    // Program output may be in any encoding; converted, it is always a
    // well-formed interpreter string.
    Tcl_DString ds;
    Tcl_ExternalToUtfDString(nullptr, bytes, static_cast<int>(len), &ds);
    Tcl_Obj *text = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
    eval2(messageCmd_, text);
    update();
}

void RunFailures::close(ChildRun &run, const std::string &program) {
    std::string failure = describe_failure(program, run.close());
    if (failure.empty()) return;
    if (!text_.empty()) text_ += '\n';
    text_ += failure;
}

int RunFailures::finish(Tcl_Interp *interp) const {
    if (text_.empty()) {
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text_.c_str(), static_cast<int>(text_.size())));
    return TCL_ERROR;
}

ChildRun counted_run(Reports &reports, const std::string &program,
                     const std::vector<const char *> &args, int32_t size) {
    ChildRun run = startOrExit(program, args);
    // 64 bits: the count cannot overflow however long the output is.
    int64_t counter = 0;
    std::string_view piece;
    while (run.next_piece(piece)) {
        counter += 100;
        // No expected count: no measurable progress, yet every piece still
        // reports, so the window keeps repainting.
        reports.progress(size != 0 ? counter / size : 0);
    }
    return run;
}

ChildRun relayed_run(Reports &reports, const std::string &program,
                     const std::vector<const char *> &args) {
    ChildRun run = startOrExit(program, args);
    std::string_view piece;
    while (run.next_piece(piece)) {
        if (piece.size() == 1 && piece[0] == '\n') continue;
        reports.relay(piece.data(), piece.size());
    }
    return run;
}

}  // namespace qiv
