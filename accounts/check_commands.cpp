// Checks a script can make before install, with install's own rules:
// ::qiv::checkname and ::qiv::checktarget. Each returns "" when install
// would accept the word, else why not; neither changes anything.
#include "accounts/account_commands.h"

#include <cstring>
#include <string>
#include <vector>

#include "accounts/account_db.h"
#include "accounts/account_names.h"
#include "accounts/target_path.h"
#include "common/command_result.h"
#include "common/command_words.h"
#include "common/host_words.h"

namespace qiv {

// ::qiv::checkname user|group NAME
int checknameCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc != 3) return wrong_num_args(interp);
    bool user = false;
    if (!account_kind(interp, argv[1], user)) return TCL_ERROR;
    std::vector<std::string> w;
    if (host_words(interp, argc, argv, w) != TCL_OK) return TCL_ERROR;
    Tcl_SetObjResult(interp, script_word(name_problem(user ? "user name" : "group name", w[2])));
    return TCL_OK;
}

// ::qiv::checktarget DIR ?USER?: USER is the product user, whose own
// directory (from an earlier install) may be used again.
int checktargetCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc != 2 && argc != 3) return wrong_num_args(interp);
    std::vector<std::string> w;
    if (host_words(interp, argc, argv, w) != TCL_OK) return TCL_ERROR;
    std::string user = argc == 3 ? w[2] : "";
    int uid = -1;
    bool have_user = !user.empty() && user_exists(user.c_str(), nullptr, &uid);
    TargetPath target;
    HostError e = resolve_target(w[1], user, have_user ? uid : -1, target);
    Tcl_SetObjResult(interp, script_word(e ? e.reason() : std::string()));
    return TCL_OK;
}

}  // namespace qiv
