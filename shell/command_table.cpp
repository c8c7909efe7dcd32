#include "shell/command_table.h"

#include "accounts/account_commands.h"
#include "packages/account_entry_command.h"
#include "packages/free_space_command.h"
#include "packages/member_sink.h"
#include "packages/package_commands.h"
#include "packages/stop_commands.h"
#include "state/backup_command.h"
#include "state/entry_set_commands.h"
#include "state/member_collection.h"
#include "state/tree_commands.h"

namespace qiv {

namespace {

// The members unpack runs report go to the entry set being collected.
const MemberSink kCollection = {collecting_run_started, collect_member};

}  // namespace

int CreateUICommands(Tcl_Interp *TclInterpreter) {
    // The commands call Tcl through its stub table, in the shell as in a
    // tclsh that loads them as a package: set it up first.
    if (!Tcl_InitStubs(TclInterpreter, "8.6", 0)) return TCL_ERROR;
    // The packages layer knows nothing of the state layer: join them here.
    set_member_sink(&kCollection);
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
    // Beside the ten, in a namespace of their own.
    static const Entry extras[] = {
        {"::qiv::checkname", checknameCmd},
        {"::qiv::checktarget", checktargetCmd},
        {"::qiv::install", qivInstallCmd},
        {"::qiv::plan", qivPlanCmd},
        {"::qiv::remove_accounts", remove_accountsCmd},
        {"::qiv::planned_there", planned_thereCmd},
        {"::qiv::remove_planned", remove_plannedCmd},
        {"::qiv::clean_leftovers", clean_leftoversCmd},
        {"::qiv::tree", treeCmd},
        {"::qiv::record", recordCmd},
        {"::qiv::backup", backupCmd},
        {"::qiv::runlock", runlockCmd},
        {"::qiv::trapsignals", trapsignalsCmd},
        {"::qiv::cancel", cancelCmd},
        {"::qiv::stopped", stoppedCmd},
        {"::qiv::freespace", freespaceCmd},
        {"::qiv::account", accountCmd},
    };
    for (const Entry &e : table)
        Tcl_CreateCommand(TclInterpreter, e.name, e.proc, nullptr, nullptr);
    for (const Entry &e : extras)
        Tcl_CreateCommand(TclInterpreter, e.name, e.proc, nullptr, nullptr);
    // Beside ::qiv::tree; it takes its words as values (a set's entries and
    // path lists are never made strings), and its sets live in the
    // interpreter's associated data, freed with it.
    Tcl_CreateObjCommand(TclInterpreter, "::qiv::entries", entriesObjCmd, nullptr, nullptr);
    return TCL_OK;
}

}  // namespace qiv
