// The host's account databases: lookups through the C library (so network
// sources count), the free-id search, and the addition of the product's user
// and group to the local account files.
#pragma once

#include <string>

namespace qiv {

// Ids of new product accounts come from this range, inclusive.
constexpr int kFirstFreeId = 1000;
constexpr int kLastFreeId = 1999;

// A lookup that fails counts as "no such entry". Each output may be null and
// is filled only when the entry exists.
bool user_exists(const char *xusername, std::string *dir = nullptr, int *uid = nullptr,
                 int *gid = nullptr);
bool group_exists(const char *groupname, int *gid = nullptr);
bool uid_exists(int uid);
bool gid_exists(int gid);
// The name the port is registered under, for any protocol; empty if none.
bool service_exists(int portnr);

// The lowest id from kFirstFreeId to kLastFreeId that no entry holds, or -1
// when all are taken.
int find_free_uid();
int find_free_gid();

// Add one entry (and its locked shadow entry where the host keeps shadow
// files). The caller has checked that name and id are unused, holds the
// AccountLock, and passes names and a directory that fit the line formats.
// A file that cannot be written ends the process with status 1 after a
// one-line message on standard output; the live file is then left whole.
void make_user(const char *username, int uid, int gid, const char *dir);
void make_group(const char *groupname, int gid);

// Appends the render-manager service line for portnr to /etc/services, or
// ends the process like make_user.
void add_service(int portnr);

}  // namespace qiv
