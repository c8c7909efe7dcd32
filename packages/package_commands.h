// The package commands: the four unpack commands and the disk probe.
#pragma once

#include <tcl.h>

namespace qiv {

int startTarCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int startSaTarCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int install_demosCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int install_tutsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int checkdiskCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);

}  // namespace qiv
