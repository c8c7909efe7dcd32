// Commands on an installed tree and on root's own records beside it.
#pragma once

#include <tcl.h>

namespace qiv {

int treeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int recordCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);

}  // namespace qiv
