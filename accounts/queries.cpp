/*
 * Four Tcl commands that check their argument count, where argc includes the command word: the two
 * exists commands take one argument, the others none. A right count gives TCL_OK with the result
 * left unset.
 */
#include "accounts/accounts.h"
#include "shell/commands.h"

namespace qiv {

int userExistsCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
    if (argc != 2) return wrongNumArgs(interp);
    return TCL_OK;
}

int groupExistsCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
    if (argc != 2) return wrongNumArgs(interp);
    return TCL_OK;
}

int get_name_userCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
    if (argc != 1) return wrongNumArgs(interp);
    return TCL_OK;
}

int get_homedir_userCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
    if (argc != 1) return wrongNumArgs(interp);
    return TCL_OK;
}

}  // namespace qiv
