// Where the installation directory really is, and whether the installer may
// hand it to the product user. Everything here only looks: nothing on the
// host changes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "accounts/account_db.h"
#include "common/host_error.h"

namespace qiv {

struct TargetPath {
    std::string path;     // absolute, no ".", "..", "//" or links
    bool exists = false;  // path names an existing directory
};

// Resolves dir one component at a time and checks it. A symbolic link is
// followed only when it belongs to root or to the owner of what it points
// to, and sits in a directory of root's; every existing directory on the way
// must belong to root (or to the product user) and not be writable by all
// without the sticky bit. The result may not be a system directory or lie
// inside one (system_directory_problem), be or hold another user's home, or
// be an existing directory of another unprivileged user. product_uid is the
// product user's id, or -1 when it does not exist yet; product_user its
// name. A refusal is a HostError "use directory" with the reason.
// users: the user database when the caller has listed it already.
HostError resolve_target(const std::string &dir, const std::string &product_user,
                         long product_uid, TargetPath &target,
                         const std::vector<UserEntry> *users = nullptr);

// Why path (absolute, resolved) is the system's and not to be handed to
// anyone, or "": "/" and the standard directories themselves, and
// everything under the ones only the system fills (/usr, /etc, /var, ...);
// below /opt, /srv, /tmp, /home, /mnt, /media, /usr/local, /var/opt and
// /var/tmp a new directory is fine.
std::string system_directory_problem(const std::string &path);

}  // namespace qiv
