// The account commands: install and the four account queries.
#pragma once

#include <tcl.h>

namespace qiv {

int installCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int userExistsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int groupExistsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int get_name_userCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int get_homedir_userCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);

// Beside the ten: checks by install's own rules, in the ::qiv namespace.
int checknameCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int checktargetCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int qivInstallCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int qivPlanCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int remove_accountsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int planned_thereCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int remove_plannedCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int clean_leftoversCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);

}  // namespace qiv
