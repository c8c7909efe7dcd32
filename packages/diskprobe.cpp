#include "packages/packages.h"
#include "shell/commands.h"

namespace qiv {

int checkdiskCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
    if (argc != 2) return wrongNumArgs(interp);
    return TCL_OK;
}

}  // namespace qiv
