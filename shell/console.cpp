// The console: standard input as a command source when no UI script is given.
#include "shell/console.h"

#include "shell/startup.h"
#include "common/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace qiv {

namespace {

int gotPartial = 0;

}  // namespace

void StdinProc(ClientData, int) {
    char input[4000 + 1];
    ssize_t count;
    do {
        count = read(0, input, 4000);
    } while (count < 0 && errno == EINTR);

    if (count <= 0) {
        if (!gotPartial) {
            if (tty) {
                Tcl_Eval(interp, "exit");
                std::exit(1);
            }
            Tk_DeleteFileHandler(0);
            return;
        }
        count = 0;  // force the pending text to be evaluated
    }

    Tcl_DStringAppend(&command, input, static_cast<int>(count));
    // A forced chunk (count 0) is complete whatever the text holds.
    bool complete = count == 0 ||
                    ((input[count - 1] == '\n' || input[count - 1] == ';') &&
                     Tcl_CommandComplete(Tcl_DStringValue(&command)));
    gotPartial = !complete;
    if (complete) {
        // Keep input unread while the command runs, even if it processes events.
        Tk_CreateFileHandler(0, 0, StdinProc, nullptr);
        // At global level, as typed at the top: a line read while a callback
        // waits in a procedure must not run in that procedure's frame.
        int code = Tcl_RecordAndEval(interp, Tcl_DStringValue(&command), TCL_EVAL_GLOBAL);
        Tk_CreateFileHandler(0, TK_READABLE, StdinProc, nullptr);
        Tcl_DStringFree(&command);

        const char *result = Tcl_GetStringResult(interp);
        if (*result != '\0' && (code != TCL_OK || tty)) {
            print_line(result);
        }
    }
    if (tty) Prompt(interp, gotPartial);
    Tcl_ResetResult(interp);
}

void Prompt(Tcl_Interp *interp, int partial) {
    const char *promptCmd =
        Tcl_GetVar(interp, partial ? "tcl_prompt2" : "tcl_prompt1", TCL_GLOBAL_ONLY);
    if (promptCmd) {
        if (Tcl_Eval(interp, promptCmd) == TCL_OK) {
            flush_stdout();
            return;
        }
        Tcl_AddErrorInfo(interp, "\n    (script that generates prompt)");
        std::fprintf(stderr, "%s\n", Tcl_GetStringResult(interp));
    }
    if (!partial) std::fputs("% ", stdout);
    flush_stdout();
}

}  // namespace qiv
