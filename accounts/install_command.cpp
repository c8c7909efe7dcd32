#include "accounts/account_commands.h"

#include <cstring>
#include <string>

#include "accounts/account_db.h"
#include "accounts/account_files.h"
#include "accounts/account_lock.h"
#include "accounts/install_directory.h"
#include "common/build_flavour.h"
#include "common/command_result.h"
#include "common/decimal.h"
#include "common/output.h"

namespace qiv {

namespace {

const std::string kFreeIdRange =
    " from " + std::to_string(kFirstFreeId) + " to " + std::to_string(kLastFreeId);

bool is_control(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

// Why a text cannot be a field of an account line, or "" when it can:
// ":" and control characters (a line break above all) would break the line
// format. Quoting the text is skipped when it holds control characters.
std::string field_problem(const char *what, const char *text) {
    if (!*text) return std::string("bad ") + what + ": it is empty";
    for (const char *c = text; *c; ++c)
        if (is_control(*c)) return std::string("bad ") + what + ": it contains a control character";
    if (std::strchr(text, ':'))
        return std::string("bad ") + what + " \"" + text + "\": it contains \":\"";
    return "";
}

// A leading "+" or "-" would make the entry a NIS inclusion or exclusion.
std::string name_problem(const char *what, const char *name) {
    std::string problem = field_problem(what, name);
    if (problem.empty() && (name[0] == '+' || name[0] == '-'))
        problem = std::string("bad ") + what + " \"" + name + "\": it starts with \"" + name[0] +
                  "\", which marks a NIS entry";
    return problem;
}

// Everything that would make install change the host wrongly is refused
// before anything is touched.
std::string check_words(const char *username, const char *groupname, const char *dir,
                        const char *portword, int32_t portnr) {
    std::string problem = name_problem("user name", username);
    if (problem.empty()) problem = name_problem("group name", groupname);
    if (problem.empty()) problem = field_problem("directory", dir);
    if (problem.empty() && (portnr < 1 || portnr > 65535))
        problem = std::string("bad port \"") + portword + "\": it must be a number from 1 to 65535";
    return problem;
}

// Provisions group, user, service entry and directory. Returns false with a
// reason when it refuses (no free id: nothing changed) or when the directory
// step fails (the account and service steps stay done). A host file that
// cannot be written ends the process.
bool install(const char *username, const char *groupname, const char *dir, int portnr,
             std::string &error) {
    const AccountFiles &files = AccountFiles::host();
    // The host's lock is held from the first lookup to the last write, so
    // no other account tool changes the files between the lookups, the id
    // choice and the writes. A read-only /etc cannot be locked: that only
    // matters when something must be added.
    AccountLock lock;
    bool locked = lock.acquire();
    int gid = -1;
    int uid = -1;
    bool have_group = group_exists(groupname, &gid);
    bool have_user = user_exists(username, nullptr, &uid);
    if ((!have_group || !have_user) && !locked) host_failure("cannot lock the account files");
    // Both searches before any change, so a refusal leaves nothing half done.
    if (!have_group && (gid = find_free_gid()) < 0) {
        error = "no free group id" + kFreeIdRange;
        return false;
    }
    if (!have_user && (uid = find_free_uid()) < 0) {
        error = "no free user id" + kFreeIdRange;
        return false;
    }
    if (!have_group) {
        print_line("creating group");
        if (HostError e = make_group(files, groupname, gid, kLegacyBuild)) host_failure(e);
    }
    if (!have_user) {
        print_line("creating user");
        if (HostError e = make_user(files, username, uid, gid, dir)) host_failure(e);
    }
    if (!service_exists(portnr))
        if (HostError e = add_service(files, portnr)) host_failure(e);
    lock.release();
    HostError e = make_directory(dir, uid, gid);
    if (e) error = e.quoted();
    return !e;
}

}  // namespace

int installCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc != 5) return wrong_num_args(interp);
    int32_t portnr = read_decimal(argv[4]);
    std::string problem = check_words(argv[1], argv[2], argv[3], argv[4], portnr);
    if (problem.empty() && install(argv[1], argv[2], argv[3], portnr, problem)) return TCL_OK;
    return set_result(interp, problem, TCL_ERROR);
}

}  // namespace qiv
