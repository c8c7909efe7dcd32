// Placeholder until the stop commands land.
#include "packages/stop_commands.h"

namespace qiv {
int trapsignalsCmd(ClientData, Tcl_Interp *interp, int, const char *[]) {
    Tcl_SetResult(interp, (char *)"not built yet", TCL_STATIC);
    return TCL_ERROR;
}
int cancelCmd(ClientData, Tcl_Interp *interp, int, const char *[]) {
    Tcl_SetResult(interp, (char *)"not built yet", TCL_STATIC);
    return TCL_ERROR;
}
int stoppedCmd(ClientData, Tcl_Interp *interp, int, const char *[]) {
    Tcl_SetResult(interp, (char *)"", TCL_STATIC);
    return TCL_OK;
}
}  // namespace qiv
