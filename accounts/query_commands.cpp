/*
 * Answers a script's questions about accounts: whether a named user or group exists, and the name
 * and home directory of the real user. Names from the script pass through host_words before the
 * lookup, and account text goes back through script_word. An unknown name is a normal answer
 * starting with 0, while a real user without an entry makes the command fail.
 */
#include "accounts/account_commands.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "accounts/account_db.h"
#include "common/build_flavour.h"
#include "common/command_result.h"
#include "common/command_words.h"
#include "common/host_words.h"

namespace qiv {

namespace {

// The entry of the user who started the installer (the real id, so a
// set-user-id installer still names its caller); null when there is none.
const passwd *real_user() { return getpwuid(getuid()); }

}  // namespace

int userExistsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc != 2) return wrong_num_args(interp);
    std::vector<std::string> w;
    if (host_words(interp, argc, argv, w) != TCL_OK) return TCL_ERROR;
    std::string dir;
    int gid = 0;
    if (!user_exists(w[1].c_str(), &dir, nullptr, &gid)) {
        // The pieces are joined as they stand, giving "0  /usr  -unknown-" with double blanks;
        // read as a list it still has three elements.
        Tcl_AppendResult(interp, "0 ", " /usr ", " -unknown-", nullptr);
        return TCL_OK;
    }
    if (legacy_build()) std::fprintf(stderr, "existing_gid %d\n", gid);
    // Stays when the gid has no group entry: the command still succeeds, for example with "1
    // /home/ann ghost", and the warning goes to stderr only.
    std::string groupname = "ghost";
    if (const group *entry = getgrgid(static_cast<gid_t>(gid))) {
        groupname = entry->gr_name;
        if (legacy_build()) std::fprintf(stderr, "name is '%s'\n", entry->gr_name);
    } else {
        std::fprintf(stderr,
                     "Warning - Cannot find name of group with gid %d.\n"
                     "          Yet, existing user '%s' has this gid.\n"
                     "          Check your /etc/group file.\n"
                     "          You probably have lines after the NIS entry (+).\n",
                     gid, argv[1]);
    }
    // Plain text, not list elements: a home directory with blanks stays
    // unbraced. The host's bytes come back as a script's words.
    Tcl_SetObjResult(interp, script_word("1 " + dir + " " + groupname));
    return TCL_OK;
}

int groupExistsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc != 2) return wrong_num_args(interp);
    std::vector<std::string> w;
    if (host_words(interp, argc, argv, w) != TCL_OK) return TCL_ERROR;
    // TCL_STATIC suits string literals: Tcl keeps the pointer and never frees or changes it, so
    // the cast is only for the signature.
    Tcl_SetResult(interp, const_cast<char *>(group_exists(w[1].c_str()) ? "1" : "0"), TCL_STATIC);
    return TCL_OK;
}

int get_name_userCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
    if (argc != 1) return wrong_num_args(interp);
    const passwd *entry = real_user();
    if (!entry) return TCL_ERROR;
    Tcl_SetObjResult(interp, script_word(entry->pw_name));
    return TCL_OK;
}

int get_homedir_userCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
    if (argc != 1) return wrong_num_args(interp);
    const passwd *entry = real_user();
    if (!entry) return TCL_ERROR;
    // The home comes from the passwd entry, not from the HOME variable, which may differ.
    Tcl_SetObjResult(interp, script_word(entry->pw_dir));
    return TCL_OK;
}

}  // namespace qiv
