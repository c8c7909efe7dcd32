#include "accounts/accounts.h"
#include "shell/commands.h"

namespace qiv {

int installCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
    if (argc != 5) return wrongNumArgs(interp);
    return TCL_OK;
}

}  // namespace qiv
