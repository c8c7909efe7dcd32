// ::qiv::backup: the copies a run over an installation keeps of what it is
// about to overwrite (see backup_area.h).
#pragma once

#include <tcl.h>

namespace qiv {

int backupCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int runlockCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);

}  // namespace qiv
