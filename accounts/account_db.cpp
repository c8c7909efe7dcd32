/*
 * Answers account and port questions through the C library's lookups and finds unused ids for new
 * accounts. Both ways to a free id, a fresh scan or a list from list_users, gather the ids seen
 * and hand them to lowest_free_id, which asks by id before it settles on one. The enumerations
 * move a position shared by the whole process, so none may be started inside another.
 */
#include "accounts/account_db.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netdb.h>
#include <pwd.h>

namespace qiv {

namespace {

// One scan of the database instead of one lookup per candidate.
template <typename Entry, typename Id>
int first_free(void (*rewind)(), Entry *(*next)(), void (*close)(), Id Entry::*id,
               bool (*exists)(int)) {
    std::vector<unsigned long> seen;
    rewind();
    while (const Entry *entry = next()) seen.push_back(entry->*id);
    close();
    return lowest_free_id(seen, exists);
}

}  // namespace

int lowest_free_id(const std::vector<unsigned long> &seen, bool (*exists)(int)) {
    // The table spares a by-id lookup for every id already seen; exists runs only on the gaps.
    // With 1000, 1001 and 1003 seen, 1002 is the first one asked about, and if exists knows it the
    // search goes on to 1004.
    std::vector<bool> taken(kLastFreeId - kFirstFreeId + 1);
    for (unsigned long id : seen)
        if (id >= kFirstFreeId && id <= kLastFreeId) taken[id - kFirstFreeId] = true;
    for (int candidate = kFirstFreeId; candidate <= kLastFreeId; ++candidate)
        if (!taken[static_cast<size_t>(candidate - kFirstFreeId)] && !exists(candidate))
            return candidate;
    return -1;
}

bool user_exists(const char *xusername, std::string *dir, int *uid, int *gid) {
    const passwd *entry = getpwnam(xusername);
    if (!entry) return false;
    // A std::string must not be assigned from a null pointer, so a missing home reads as empty.
    if (dir) *dir = entry->pw_dir ? entry->pw_dir : "";
    if (uid) *uid = static_cast<int>(entry->pw_uid);
    if (gid) *gid = static_cast<int>(entry->pw_gid);
    return true;
}

bool group_exists(const char *groupname, int *gid) {
    const group *entry = getgrnam(groupname);
    if (!entry) return false;
    if (gid) *gid = static_cast<int>(entry->gr_gid);
    return true;
}

std::string user_name_of(long uid) {
    const passwd *entry = getpwuid(static_cast<uid_t>(uid));
    return entry ? entry->pw_name : "";
}

std::string group_name_of(long gid) {
    const group *entry = getgrgid(static_cast<gid_t>(gid));
    return entry ? entry->gr_name : "";
}

bool uid_exists(int uid) { return getpwuid(static_cast<uid_t>(uid)) != nullptr; }

bool gid_exists(int gid) { return getgrgid(static_cast<gid_t>(gid)) != nullptr; }

bool service_exists(int portnr) {
    // No protocol: a registration for any protocol counts.
    return getservbyport(htons(static_cast<uint16_t>(portnr)), nullptr) != nullptr;
}

int find_free_uid() { return first_free(setpwent, getpwent, endpwent, &passwd::pw_uid, uid_exists); }

int find_free_gid() { return first_free(setgrent, getgrent, endgrent, &group::gr_gid, gid_exists); }

std::vector<UserEntry> list_users() {
    std::vector<UserEntry> users;
    setpwent();
    // The entry is storage that the next getpwent call may overwrite, so its strings are copied at
    // once.
    while (const passwd *entry = getpwent())
        users.push_back({entry->pw_name, entry->pw_dir ? entry->pw_dir : "", entry->pw_uid});
    endpwent();
    return users;
}

int find_free_uid(const std::vector<UserEntry> &users) {
    std::vector<unsigned long> seen;
    seen.reserve(users.size());
    for (const UserEntry &user : users) seen.push_back(user.uid);
    return lowest_free_id(seen, uid_exists);
}

}  // namespace qiv
