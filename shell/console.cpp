// The console: standard input as a command source when no UI script is given.
#include "shell/shell.h"
#include "shell/commands.h"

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
        int code = Tcl_RecordAndEval(interp, Tcl_DStringValue(&command), 0);
        Tk_CreateFileHandler(0, TK_READABLE, StdinProc, nullptr);
        Tcl_DStringFree(&command);

        const char *result = Tcl_GetStringResult(interp);
        if (*result != '\0' && (code != TCL_OK || tty)) {
            printLine(result);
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
            flushStdout();
            return;
        }
        Tcl_AddErrorInfo(interp, "\n    (script that generates prompt)");
        std::fprintf(stderr, "%s\n", Tcl_GetStringResult(interp));
    }
    if (!partial) std::fputs("% ", stdout);
    flushStdout();
}

}  // namespace qiv
