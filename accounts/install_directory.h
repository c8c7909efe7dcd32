// The installation directory: created with its parents and handed to the
// product's owners.
#pragma once

#include <string>

#include "common/host_error.h"

namespace qiv {

// Creates dir with its missing parents, then gives dir itself (never what a
// symbolic link in its place points to) mode 0755 and the owners.
HostError make_directory(const std::string &dir, int uid, int gid);

}  // namespace qiv
