// The installer commands as a loadable Tcl package: "package require
// qivinstall" in a tclsh gives them with the standard build's behaviour.
// Without Tk, "update" is Tcl's own, so the progress reports need no display.
#include <signal.h>
#include <tcl.h>
#include <unistd.h>

#include "shell/command_table.h"

extern "C" {

int Qivinstall_Init(Tcl_Interp *interp) {
    if (getuid() != geteuid() || getgid() != getegid()) {
        Tcl_SetResult(interp, const_cast<char *>("qivinstall: refusing to load set-user-id or set-group-id"),
                      TCL_STATIC);
        return TCL_ERROR;
    }
    // Children are waited for: an inherited "ignore" would let the kernel
    // reap them and hide their exit statuses.
    struct sigaction now {};
    if (sigaction(SIGCHLD, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) signal(SIGCHLD, SIG_DFL);
    if (qiv::CreateUICommands(interp) != TCL_OK) return TCL_ERROR;
    return Tcl_PkgProvide(interp, "qivinstall", QIV_PACKAGE_VERSION);
}

}  // extern "C"
