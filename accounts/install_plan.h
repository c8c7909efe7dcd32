// What install does, in two halves: a plan made from the words and a look
// at the host (which changes nothing), and the carrying out of that plan.
#pragma once

#include <cstdint>
#include <string>

#include "accounts/account_files.h"
#include "accounts/target_path.h"

namespace qiv {

struct InstallRequest {
    std::string user;   // the host's bytes
    std::string group;
    std::string dir;
    int32_t port = 0;
    long uid = -1;      // the ids asked for; -1: the lowest free one
    long gid = -1;
    std::string shell = kProductShell;  // the login shell of a new user
};

struct InstallPlan {
    bool add_group = false;
    bool add_user = false;
    bool add_service = false;
    int uid = -1;  // the product user's and group's ids, new or found
    int gid = -1;
    TargetPath target;  // exists: the directory is there already
};

// Reads install's four words (user, group, directory, port) into request
// and checks them; "" or why install refuses them.
std::string read_request(const char *user, const char *group, const char *dir, const char *port,
                         InstallRequest &request);

// Reads a requested id word ("" for none); "" or why it is refused.
std::string read_id(const char *what, const char *word, long &id);

// Reads a requested login shell ("" for the product's own): an absolute
// path with no ":" or control character, listed in shells_file. "" or why
// it is refused.
std::string read_shell(const char *word, std::string &shell, const char *shells_file = "/etc/shells");

// Looks at the host and says what install would do; "" or why it would
// refuse. Changes nothing. Call with the account lock held when the plan
// is to be carried out.
std::string make_plan(const InstallRequest &request, InstallPlan &plan);

// Carries out a plan made under the same lock: group, user, service line,
// directory. announce: print "creating group" and "creating user" as each
// begins. False with the reason when the directory cannot be made (the
// account files are put back first). A host file that cannot be written
// puts the account files back, then ends the process when fatal (install
// itself), else is the reason returned.
bool carry_out(const InstallRequest &request, const InstallPlan &plan, bool announce, bool fatal,
               std::string &error);

}  // namespace qiv
