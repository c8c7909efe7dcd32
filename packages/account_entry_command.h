// ::qiv::account user|group NAME: the host's entry of an account, read in
// the process through the C library (so every source of the name service
// counts), with no program started.
#pragma once

#include <tcl.h>

namespace qiv {

// A user: a dict name uid gid home shell (an empty shell field is /bin/sh,
// as passwd(5) says); a group: a dict name gid; "" when there is none.
int accountCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);

}  // namespace qiv
