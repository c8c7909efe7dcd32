// Lookups in the host's account and services databases through the C
// library (so network sources count), and the free-id search.
#pragma once

#include <string>
#include <vector>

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
// The name of the account with that id, "" when there is none.
std::string user_name_of(long uid);
std::string group_name_of(long gid);
// Whether the port is registered under any name, for any protocol.
bool service_exists(int portnr);

// The lowest id from kFirstFreeId to kLastFreeId that no entry holds, or -1
// when all are taken.
int find_free_uid();
int find_free_gid();

// One pass over the user database, for the callers that need more than
// one answer from it: each user's name, id and home.
struct UserEntry {
    std::string name;
    std::string home;
    unsigned long uid;
};
std::vector<UserEntry> list_users();
// find_free_uid over a list already made.
int find_free_uid(const std::vector<UserEntry> &users);

// The search itself: the lowest id of the range that is not among seen (the
// ids an enumeration showed) and that exists() does not know either, so a
// source that does not enumerate is still asked by id. -1 when none is.
int lowest_free_id(const std::vector<unsigned long> &seen, bool (*exists)(int));

}  // namespace qiv
