// Package commands: the four unpack commands and the disk probe.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <string>

namespace qiv {

int startTarCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int startSaTarCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int install_demosCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int install_tutsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int checkdiskCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);

// Free megabytes of the file system holding dir, or of the path one level
// up when dir cannot be opened; 0 when the measure fails.
int32_t free_megabytes(const std::string &dir);

}  // namespace qiv
