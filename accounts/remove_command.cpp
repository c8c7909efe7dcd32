// ::qiv::remove_accounts ?-user NAME? ?-group NAME? ?-port N?: takes out what
// install added, for a rollback or an uninstall: the user's passwd and shadow
// lines, the group's group and gshadow lines, the installer's services line
// for the port. Under the host's lock, each file rewritten whole with its
// mode and owner; when a file cannot be written, every file is put back and
// the command fails with the reason. Which entries are the installer's own
// is the caller's to know; root's are never taken.
#include "accounts/account_commands.h"

#include <string>
#include <vector>

#include "accounts/account_db.h"
#include "accounts/account_files.h"
#include "accounts/account_lock.h"
#include "accounts/account_names.h"
#include "accounts/file_undo.h"
#include "common/command_result.h"
#include "common/command_words.h"
#include "common/decimal.h"
#include "common/host_words.h"

namespace qiv {

namespace {

struct Removal {
    std::string user;
    std::string group;
    int port = 0;
};

std::string read_words(const std::vector<std::string> &w, Removal &r) {
    if ((w.size() - 1) % 2 != 0) return "wrong # args";
    for (size_t i = 1; i < w.size(); i += 2) {
        const std::string &option = w[i];
        const std::string &value = w[i + 1];
        if (option == "-user") {
            r.user = value;
            if (std::string problem = name_problem("user name", value); !problem.empty()) return problem;
        } else if (option == "-group") {
            r.group = value;
            if (std::string problem = name_problem("group name", value); !problem.empty()) return problem;
        } else if (option == "-port") {
            r.port = read_decimal(value.c_str());
            if (r.port < 1 || r.port > 65535)
                return "bad port \"" + printable(value) + "\": it must be a number from 1 to 65535";
        } else {
            return "bad option \"" + printable(option) + "\": must be -user, -group or -port";
        }
    }
    return "";
}

}  // namespace

int remove_accountsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    std::vector<std::string> w;
    if (host_words(interp, argc, argv, w) != TCL_OK) return TCL_ERROR;
    Removal r;
    std::string problem = read_words(w, r);
    if (problem == "wrong # args") return wrong_num_args(interp);
    int id = -1;
    if (problem.empty() && !r.user.empty() && user_exists(r.user.c_str(), nullptr, &id) && id == 0)
        problem = "user " + r.user + " is root's";
    if (problem.empty() && !r.group.empty() && group_exists(r.group.c_str(), &id) && id == 0)
        problem = "group " + r.group + " is root's";
    if (!problem.empty()) return set_result(interp, problem, TCL_ERROR);

    const AccountFiles &files = AccountFiles::host();
    AccountLock lock;
    if (!lock.acquire()) return set_result(interp, "cannot lock the account files", TCL_ERROR);
    FileUndo undo;
    std::vector<std::string> paths;
    if (!r.user.empty()) paths.insert(paths.end(), {files.passwd, files.shadow});
    if (!r.group.empty()) paths.insert(paths.end(), {files.group, files.gshadow});
    for (const std::string &path : paths)
        if (HostError e = undo.remember(path)) return set_result(interp, e.quoted(), TCL_ERROR);
    // The services line goes last: nothing comes after it to fail.

    Tcl_Obj *result = Tcl_NewDictObj();
    auto note = [interp, result](const char *what, bool found) {
        Tcl_DictObjPut(interp, result, Tcl_NewStringObj(what, -1),
                       Tcl_NewStringObj(found ? "removed" : "absent", -1));
    };
    bool found = false;
    HostError e;
    // The user before its group, the reverse of the order they were added.
    if (!e && !r.user.empty() && !(e = remove_user(files, r.user, found))) note("user", found);
    if (!e && !r.group.empty() && !(e = remove_group(files, r.group, found))) note("group", found);
    if (!e && r.port && !(e = remove_service(files, r.port, found))) note("service", found);
    if (e) {
        Tcl_IncrRefCount(result);
        Tcl_DecrRefCount(result);
        std::string message = e.quoted();
        if (HostError u = undo.undo()) message += "; and " + u.quoted() + " to put it back";
        return set_result(interp, message, TCL_ERROR);
    }
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

}  // namespace qiv
