// ::qiv::freespace DIR: the free megabytes of the file system that holds
// DIR, measured in the process (statvfs), with no program started.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <string>

namespace qiv {

// Megabytes an unprivileged user may still write on the file system of
// dir (the blocks df shows as available), truncated; -1 with why in
// problem when dir cannot be measured.
int64_t statvfs_megabytes(const std::string &dir, std::string &problem);

int freespaceCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);

}  // namespace qiv
