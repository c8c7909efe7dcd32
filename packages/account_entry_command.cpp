/*
 * Answers a script's question about one user or group. accountCmd() checks and converts its words,
 * look_up() runs the C library's reentrant lookup with a growing buffer, and add() collects the
 * fields as key and value pairs. When look_up() finds nothing, the command succeeds without
 * setting a result.
 */
#include "packages/account_entry_command.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/command_result.h"
#include "common/command_words.h"
#include "common/host_words.h"

namespace qiv {

namespace {

void add(Tcl_Obj *dict, const char *key, Tcl_Obj *value) {
    // An even list of alternating keys and values reads as a dict in Tcl, and keeps the order of
    // the calls.
    Tcl_ListObjAppendElement(nullptr, dict, Tcl_NewStringObj(key, -1));
    Tcl_ListObjAppendElement(nullptr, dict, value);
}

// The buffer the C library advises for one entry, grown while it says the
// entry does not fit.
template <typename Entry, typename Lookup>
bool look_up(const std::string &name, Entry &entry, std::vector<char> &buf, long advised, Lookup lookup) {
    // sysconf gives -1 when it has no advice, so the size then starts at 16384.
    buf.resize(advised > 0 ? static_cast<size_t>(advised) : 16384);
    for (;;) {
        Entry *found = nullptr;
        int rc = lookup(name.c_str(), &entry, buf.data(), buf.size(), &found);
        // Doubling stops at 16 MiB, ten steps up from 16384; an ERANGE at that size ends the
        // search with false.
        if (rc == ERANGE && buf.size() < (1u << 24)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (rc == EINTR) continue;
        // A name that does not exist can come back with rc 0 and found null, so both are tested.
        return rc == 0 && found != nullptr;
    }
}

}  // namespace

int accountCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc != 3) return wrong_num_args(interp);
    bool user = false;
    if (!account_kind(interp, argv[1], user)) return TCL_ERROR;
    std::vector<std::string> w;
    if (host_words(interp, argc, argv, w) != TCL_OK) return TCL_ERROR;
    // The strings in entry point into this buffer, so it must outlive the script_word() calls
    // below.
    std::vector<char> buf;
    Tcl_Obj *dict = Tcl_NewListObj(0, nullptr);
    if (user) {
        passwd entry;
        if (!look_up(w[2], entry, buf, sysconf(_SC_GETPW_R_SIZE_MAX), getpwnam_r)) return TCL_OK;
        const char *shell = entry.pw_shell && *entry.pw_shell ? entry.pw_shell : "/bin/sh";
        add(dict, "name", script_word(entry.pw_name));
        add(dict, "uid", Tcl_NewWideIntObj(entry.pw_uid));
        add(dict, "gid", Tcl_NewWideIntObj(entry.pw_gid));
        add(dict, "home", script_word(entry.pw_dir ? entry.pw_dir : ""));
        add(dict, "shell", script_word(shell));
    } else {
        group entry;
        if (!look_up(w[2], entry, buf, sysconf(_SC_GETGR_R_SIZE_MAX), getgrnam_r)) return TCL_OK;
        add(dict, "name", script_word(entry.gr_name));
        add(dict, "gid", Tcl_NewWideIntObj(entry.gr_gid));
    }
    Tcl_SetObjResult(interp, dict);
    return TCL_OK;
}

}  // namespace qiv
