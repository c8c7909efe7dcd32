// The installer command table: the ten commands a script gets.
#pragma once

#include <tcl.h>

namespace qiv {

// Registers the ten installer commands in TclInterpreter. TCL_ERROR, with
// the reason in the result, when the interpreter's Tcl is not one the
// commands can call.
int CreateUICommands(Tcl_Interp *TclInterpreter);

}  // namespace qiv
