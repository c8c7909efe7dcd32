// One installer run at a time on a host: a lock file in root's state
// directory, held (flock) from the moment a run starts until the process
// ends, whatever ends it; the kernel lets go of it for a killed process.
#pragma once

#include <sys/types.h>

#include <string>

#include "common/host_error.h"

namespace qiv {

// Takes the lock at path (its directory made root's 0700 when absent, and
// refused when it is a link or someone else's). holder: the pid written by
// the run that holds it, when busy (err() EWOULDBLOCK). Taking it again in
// the same process is fine.
HostError take_run_lock(const std::string &path, pid_t &holder);

}  // namespace qiv
