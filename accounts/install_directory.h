// The installation directory: created with its parents and handed to the
// product's owners.
#pragma once

#include <string>

#include "common/host_error.h"

namespace qiv {

// Creates path (absolute and resolved, see resolve_target) with its missing
// parents (mode 0755, root's), then gives path itself mode 0755 and the
// owners. It goes one component at a time through open directories and
// never follows a link, so a link put in place after the checks is refused
// rather than followed. dir is the name the caller was given, for messages.
// must_create: the directory was not there when the plan was made; one that
// appears meanwhile (made by someone else) is refused, never taken over.
HostError make_directory(const std::string &path, const std::string &dir, int uid, int gid,
                         bool must_create = false);

}  // namespace qiv
