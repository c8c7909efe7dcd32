// Commands that stop a running step: a cancel from the script, and signals.
#pragma once

#include <tcl.h>

namespace qiv {

int trapsignalsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int cancelCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int stoppedCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);

}  // namespace qiv
