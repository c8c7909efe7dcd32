/*
 * Each of these Tcl command procedures checks only its word count, which includes the command
 * name: seven words for startTarCmd, five for the others. Any other count returns the error from
 * wrongNumArgs.
 */
#include "packages/packages.h"
#include "shell/commands.h"

namespace qiv {

int startTarCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
    if (argc != 7) return wrongNumArgs(interp);
    return TCL_OK;
}

int startSaTarCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
    if (argc != 5) return wrongNumArgs(interp);
    return TCL_OK;
}

int install_demosCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
    if (argc != 5) return wrongNumArgs(interp);
    return TCL_OK;
}

int install_tutsCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
    if (argc != 5) return wrongNumArgs(interp);
    return TCL_OK;
}

}  // namespace qiv
