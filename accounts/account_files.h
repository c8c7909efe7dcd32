// Additions of the product's user, group and service line to the host's
// local account files.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/host_error.h"

namespace qiv {

// Where the files are: the host's, or a test's copies.
struct AccountFiles {
    std::string passwd = "/etc/passwd";
    std::string shadow = "/etc/shadow";
    std::string group = "/etc/group";
    std::string gshadow = "/etc/gshadow";
    std::string services = "/etc/services";

    // The host's files.
    static const AccountFiles &host();
};

// Add one entry (and its locked shadow entry where the host keeps shadow
// files). The caller has checked that name and id are unused, holds the
// AccountLock, and passes names and a directory that fit the line formats.
// On failure the live file is left whole.
// The login shell a new product user gets unless another is asked for.
constexpr const char *kProductShell = "/bin/csh";

HostError make_user(const AccountFiles &files, const char *username, int uid, int gid,
                    const char *dir, const char *shell = kProductShell);
// group_last: the legacy way, appended after any NIS entry with nothing
// staged; else first, staged like the password file.
HostError make_group(const AccountFiles &files, const char *groupname, int gid, bool group_last);

// Appends the render-manager service line for portnr to the services file.
HostError add_service(const AccountFiles &files, int portnr);

// Take out what make_user, make_group and add_service put in: the user's
// passwd and shadow lines, the group's group and gshadow lines, the
// services line of that exact form for the port. Every other line stays as
// it is; each file is rewritten whole with its mode and owner. The caller
// holds the AccountLock and has made sure the entry is the installer's
// own. found says whether there was anything to take out.
HostError remove_user(const AccountFiles &files, const std::string &username, bool &found);
HostError remove_group(const AccountFiles &files, const std::string &groupname, bool &found);
HostError remove_service(const AccountFiles &files, int portnr, bool &found);

// Drops from path the lines match accepts (each with its line end); found
// becomes true when any did. An absent file holds nothing to drop. The
// caller holds the AccountLock.
HostError drop_matching_lines(const std::string &path, const std::function<bool(std::string_view)> &match,
                              bool &found);

// The lines make_user, make_group and add_service write.
std::string user_line(const char *username, int uid, int gid, const char *dir,
                      const char *shell = kProductShell);
std::string group_line(const char *groupname, int gid);
std::string service_line(int portnr);

// Whether a line fits the buffer the C library advises for reentrant
// lookups (sysconf(which): _SC_GETPW_R_SIZE_MAX or _SC_GETGR_R_SIZE_MAX). A
// longer line makes such lookups of every account in the file fail.
bool fits_lookup_buffer(const std::string &line, int which);

}  // namespace qiv
