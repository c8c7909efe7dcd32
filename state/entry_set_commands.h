// ::qiv::entries: snapshots of an installed tree held by name in the
// installer's memory, not in script values.
#pragma once

#include <tcl.h>

namespace qiv {

int entriesObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

}  // namespace qiv
