#include "accounts/account_commands.h"

#include <unistd.h>

#include <string>

#include "accounts/account_files.h"
#include "accounts/account_lock.h"
#include "accounts/install_plan.h"
#include "common/command_result.h"
#include "common/host_words.h"
#include "common/output.h"

namespace qiv {

namespace {

// The words and the host checked, then the plan carried out, all under the
// host's account lock: no other account tool changes the files between
// the lookups, the id choice, the writes and, on a failure, the undo. A
// read-only /etc cannot be locked: that only matters when something must
// be added. "" or why it refused or failed. fatal: a host file that cannot
// be written ends the process (install itself); else it is the reason.
std::string install(const InstallRequest &request, bool announce, bool fatal, InstallPlan &plan) {
    AccountLock lock;
    bool locked = lock.acquire();
    std::string problem = make_plan(request, plan);
    if (!problem.empty()) return problem;
    if ((plan.add_group || plan.add_user) && !locked) {
        if (fatal) host_failure("cannot lock the account files");
        return "cannot lock the account files";
    }
    carry_out(request, plan, announce, fatal, problem);
    return problem;
}

int refusal(Tcl_Interp *interp, const std::string &problem) {
    // Host bytes back into a script word: a message may quote a path.
    Tcl_SetObjResult(interp, script_word(problem));
    return TCL_ERROR;
}

// What ::qiv::install and ::qiv::plan return: the dict of what is (or would
// be) added and what is there already.
Tcl_Obj *plan_dict(const InstallRequest &r, const InstallPlan &plan) {
    Tcl_Obj *dict = Tcl_NewDictObj();
    auto put = [dict](const char *key, Tcl_Obj *value) {
        Tcl_DictObjPut(nullptr, dict, Tcl_NewStringObj(key, -1), value);
    };
    auto action = [](bool add) { return Tcl_NewStringObj(add ? "add" : "exists", -1); };
    put("group", script_word(r.group));
    put("gid", Tcl_NewIntObj(plan.gid));
    put("group_action", action(plan.add_group));
    put("user", script_word(r.user));
    put("uid", Tcl_NewIntObj(plan.uid));
    put("user_action", action(plan.add_user));
    put("port", Tcl_NewIntObj(r.port));
    put("service_action", action(plan.add_service));
    // The lines as install writes them, for a diff (the user line names the
    // home as given).
    put("group_line", script_word(group_line(r.group.c_str(), plan.gid)));
    put("user_line", script_word(user_line(r.user.c_str(), plan.uid, plan.gid, r.dir.c_str(), r.shell.c_str())));
    put("shell", script_word(r.shell));
    put("service_line", script_word(service_line(r.port)));
    put("directory", script_word(plan.target.path));
    put("directory_action", Tcl_NewStringObj(plan.target.exists ? "exists" : "create", -1));
    put("mode", Tcl_NewStringObj("0755", -1));
    return dict;
}

// The words of ::qiv::install and ::qiv::plan: ?-uid N? ?-gid N? ?-shell
// PATH? user group dir port. "" or why they are refused.
std::string read_options(int argc, const char *argv[], InstallRequest &request, int &first) {
    const char *uid = "";
    const char *gid = "";
    const char *shell = "";
    first = 1;
    while (argc - first > 4) {
        std::string option = argv[first];
        if (option == "-uid") {
            uid = argv[first + 1];
        } else if (option == "-gid") {
            gid = argv[first + 1];
        } else if (option == "-shell") {
            shell = argv[first + 1];
        } else {
            return "bad option \"" + printable(option) + "\": must be -uid, -gid or -shell";
        }
        first += 2;
    }
    if (argc - first != 4) return "wrong # args";
    std::string problem = read_request(argv[first], argv[first + 1], argv[first + 2], argv[first + 3], request);
    if (problem.empty()) problem = read_id("uid", uid, request.uid);
    if (problem.empty()) problem = read_id("gid", gid, request.gid);
    if (problem.empty()) problem = read_shell(shell, request.shell);
    // The directory was measured with the product's shell: a longer one
    // must still leave a line that lookups can read.
    if (problem.empty() && !fits_lookup_buffer(user_line(request.user.c_str(), 2147483646, 2147483646,
                                                         request.dir.c_str(), request.shell.c_str()),
                                               _SC_GETPW_R_SIZE_MAX))
        problem = "bad shell \"" + request.shell + "\": with it the passwd line would be too long for lookups";
    return problem;
}

// ::qiv::install and ::qiv::plan: the same words, the same dict; only
// ::qiv::install carries the plan out.
int plan_or_install(Tcl_Interp *interp, int argc, const char *argv[], bool carry) {
    InstallRequest request;
    InstallPlan plan;
    int first;
    std::string problem = read_options(argc, argv, request, first);
    if (problem == "wrong # args") return wrong_num_args(interp);
    if (problem.empty()) problem = carry ? install(request, true, false, plan) : make_plan(request, plan);
    if (!problem.empty()) return refusal(interp, problem);
    Tcl_SetObjResult(interp, plan_dict(request, plan));
    return TCL_OK;
}

}  // namespace

int installCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc != 5) return wrong_num_args(interp);
    InstallRequest request;
    InstallPlan plan;
    std::string problem = read_request(argv[1], argv[2], argv[3], argv[4], request);
    if (problem.empty()) problem = install(request, true, true, plan);
    if (!problem.empty()) return refusal(interp, problem);
    return TCL_OK;
}

// ::qiv::install ?-uid N? ?-gid N? ?-shell PATH? user group dir port: install with the
// ids asked for (refused, with nothing changed, when an account exists with
// another id or an id is another account's), returning the dict of what it
// added and what was there.
int qivInstallCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return plan_or_install(interp, argc, argv, true);
}

// ::qiv::plan ?-uid N? ?-gid N? ?-shell PATH? user group dir port: what ::qiv::install
// would do, or the error it would refuse with. Changes nothing.
int qivPlanCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return plan_or_install(interp, argc, argv, false);
}

}  // namespace qiv
