#include "shell/shell.h"

#include "accounts/accounts.h"
#include "packages/packages.h"

namespace qiv {

void CreateUICommands(Tcl_Interp *TclInterpreter) {
    // Registration order is the command table's; no client data, no delete
    // procedure: the procedures keep no state between calls.
    struct Entry { const char *name; Tcl_CmdProc *proc; };
    static const Entry table[] = {
        {"starttar", startTarCmd},
        {"startsatar", startSaTarCmd},
        {"user_exists", userExistsCmd},
        {"group_exists", groupExistsCmd},
        {"install", installCmd},
        {"checkdisk", checkdiskCmd},
        {"get_name_user", get_name_userCmd},
        {"get_homedir_user", get_homedir_userCmd},
        {"install_demos", install_demosCmd},
        {"install_tuts", install_tutsCmd},
    };
    for (const Entry &e : table)
        Tcl_CreateCommand(TclInterpreter, e.name, e.proc, nullptr, nullptr);
}

}  // namespace qiv
