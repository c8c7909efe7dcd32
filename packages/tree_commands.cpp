// Placeholder until the tree commands land.
#include "packages/tree_commands.h"

namespace qiv {
int treeCmd(ClientData, Tcl_Interp *interp, int, const char *[]) {
    Tcl_SetResult(interp, (char *)"not built yet", TCL_STATIC);
    return TCL_ERROR;
}
int recordCmd(ClientData, Tcl_Interp *interp, int, const char *[]) {
    Tcl_SetResult(interp, (char *)"not built yet", TCL_STATIC);
    return TCL_ERROR;
}
}  // namespace qiv
