// qivtclsh: a plain Tcl shell with the installer commands and the shell's
// own single-threaded notifier, for installs with no display. A tclsh that
// loads the package works too, but there every "update" after a progress
// report waits for Tcl's notifier thread.
#include <tcl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "shell/command_table.h"
#include "shell/notifier.h"

namespace {

int AppInit(Tcl_Interp *interp) {
    if (Tcl_Init(interp) != TCL_OK) return TCL_ERROR;
    if (qiv::CreateUICommands(interp) != TCL_OK) return TCL_ERROR;
    // "package require qivinstall" finds the commands already here.
    return Tcl_PkgProvide(interp, "qivinstall", QIV_PACKAGE_VERSION);
}

}  // namespace

int main(int argc, char **argv) {
    if (getuid() != geteuid() || getgid() != getegid()) {
        std::fputs("qivtclsh: refusing to run set-user-id or set-group-id\n", stderr);
        _exit(1);  // no exit handlers either: nothing of ours has run
    }
    if (!std::getenv("QIV_THREADED_NOTIFIER")) qiv::InstallNotifier();
    Tcl_Main(argc, argv, AppInit);
    return 0;
}
