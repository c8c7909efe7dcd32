// ::qiv::backup take DIR PATHLIST ?-progress SCRIPT? ?-identity ID?
//                                      -> how many files were kept
// ::qiv::backup restore DIR RELPATH TYPE MODE UID:GID ?LINKTEXT? ?-identity ID?
//                                      -> "" or "same" (the file was changed in
//                                         place: only mode and owner went back)
// ::qiv::backup keeprecord DIR ?-identity ID?    -> 1 when a record was there to keep
// ::qiv::backup putbackrecord DIR ?-identity ID? -> 1 when a kept record went back
// ::qiv::backup drop DIR ?-progress SCRIPT? ?-identity ID?
// ::qiv::runlock PATH                  (see run_lock.h)
//
// TYPE is file, dir or link, as in a snapshot; a link's LINKTEXT is
// required. -identity ID: DIR must be that directory (as ::qiv::tree
// identity gave it), not one swapped in for it since. -progress SCRIPT: SCRIPT DONE
// TOTAL at most four times a second while the files are kept (DONE of the
// paths) or dropped (DONE of the entries in the backup area), so that
// neither is silent. A host failure is the error 'cannot DO "PATH":
// REASON' with errorCode {POSIX ENAME message}.
#include "state/backup_command.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/command_result.h"
#include "common/command_words.h"
#include "common/host_words.h"
#include "state/backup_area.h"
#include "state/run_lock.h"
#include "state/tree_words.h"

namespace qiv {

namespace {

int failure(Tcl_Interp *interp, const HostError &e) {
    Tcl_SetObjResult(interp, script_word(e.quoted()));
    if (e.err() != 0) {
        errno = e.err();
        Tcl_SetErrorCode(interp, "POSIX", Tcl_ErrnoId(), Tcl_ErrnoMsg(e.err()), nullptr);
    }
    return TCL_ERROR;
}

bool digits(const std::string &text, const char *set) {
    return !text.empty() && text.size() <= 10 && text.find_first_not_of(set) == std::string::npos;
}

std::string read_look(const std::vector<std::string> &w, EntryLook &look) {
    const std::string &type = w[4];
    if (type == "file") look.type = 'f';
    else if (type == "dir") look.type = 'd';
    else if (type == "link") look.type = 'l';
    else return "bad type \"" + printable(type) + "\": must be file, dir or link";
    if (!digits(w[5], "01234567") || std::strtoul(w[5].c_str(), nullptr, 8) > 07777)
        return "bad mode \"" + printable(w[5]) + "\": it must be octal permission bits, at most 07777";
    look.mode = static_cast<mode_t>(std::strtoul(w[5].c_str(), nullptr, 8));
    std::string::size_type colon = w[6].find(':');
    if (colon == std::string::npos || !digits(w[6].substr(0, colon), "0123456789") ||
        !digits(w[6].substr(colon + 1), "0123456789"))
        return "bad owner \"" + printable(w[6]) + "\": it must be UID:GID, both numbers";
    unsigned long uid = std::strtoul(w[6].substr(0, colon).c_str(), nullptr, 10);
    unsigned long gid = std::strtoul(w[6].substr(colon + 1).c_str(), nullptr, 10);
    if (uid >= 0xffffffffUL || gid >= 0xffffffffUL)
        return "bad owner \"" + printable(w[6]) + "\": it must be UID:GID, both numbers";
    look.uid = static_cast<uid_t>(uid);
    look.gid = static_cast<gid_t>(gid);
    if (look.type == 'l') {
        if (w.size() != 8) return "a link needs its text";
        look.link_text = w[7];
    } else if (w.size() != 7) {
        return "wrong # args";
    }
    return "";
}

// -progress SCRIPT: SCRIPT DONE TOTAL at most four times a second, as
// ::qiv::tree snapshot -progress calls its script.
BackupProgress progress(Tcl_Interp *interp, const char *script) {
    if (!script) return {};
    return progress_calls(interp, script);
}

// The options from first on: -identity ID, and -progress SCRIPT where
// allowed. False with the error set.
struct BackupOptions {
    const char *script = nullptr;
    Within within;
};

bool backup_options(Tcl_Interp *interp, const std::vector<std::string> &w, const char *argv[], size_t first,
                    bool with_progress, BackupOptions &o) {
    if (w.size() < first) return wrong_num_args(interp), false;
    OptionWords given;
    std::string problem = with_progress ? read_options(w, first, {{"-progress", true}, {"-identity", true}}, given)
                                        : read_options(w, first, {{"-identity", true}}, given);
    if (!problem.empty()) return options_problem(interp, problem), false;
    if (size_t at = given.value_at("-progress")) o.script = argv[at];
    o.within = given.within;
    return true;
}

int take(Tcl_Interp *interp, const std::vector<std::string> &w, const char *argv[]) {
    BackupOptions o;
    if (!backup_options(interp, w, argv, 4, true, o)) return TCL_ERROR;
    int count = 0;
    const char **elements = nullptr;
    if (Tcl_SplitList(interp, argv[3], &count, &elements) != TCL_OK) return TCL_ERROR;
    std::vector<std::string> paths;
    int code = host_words(interp, count, elements, paths);
    Tcl_Free(reinterpret_cast<char *>(elements));
    if (code != TCL_OK) return code;
    size_t kept = 0;
    if (HostError e = back_up_files(w[2], paths, kept, progress(interp, o.script), o.within))
        return failure(interp, e);
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(kept)));
    return TCL_OK;
}

int restore(Tcl_Interp *interp, const std::vector<std::string> &w, const char *argv[]) {
    if (w.size() < 7) return wrong_num_args(interp);
    // A link's text is the word after the owner; the options follow.
    size_t options = w[4] == "link" ? 8 : 7;
    if (w.size() < options) return set_result(interp, "a link needs its text", TCL_ERROR);
    BackupOptions o;
    if (!backup_options(interp, w, argv, options, false, o)) return TCL_ERROR;
    EntryLook look;
    std::vector<std::string> fields(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(options));
    if (std::string problem = read_look(fields, look); !problem.empty()) return set_result(interp, problem, TCL_ERROR);
    bool same = false;
    if (HostError e = restore_entry(w[2], w[3], look, same, o.within)) return failure(interp, e);
    return set_result(interp, same ? "same" : "", TCL_OK);
}

int drop(Tcl_Interp *interp, const std::vector<std::string> &w, const char *argv[]) {
    BackupOptions o;
    if (!backup_options(interp, w, argv, 3, true, o)) return TCL_ERROR;
    if (HostError e = drop_backups(w[2], progress(interp, o.script), o.within)) return failure(interp, e);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int record_copy(Tcl_Interp *interp, const std::vector<std::string> &w, const char *argv[]) {
    BackupOptions o;
    if (!backup_options(interp, w, argv, 3, false, o)) return TCL_ERROR;
    bool done = false;
    HostError e = w[1] == "keeprecord" ? keep_record(w[2], done, o.within) : put_back_record(w[2], done, o.within);
    if (e) return failure(interp, e);
    return set_result(interp, done ? "1" : "0", TCL_OK);
}

}  // namespace

// ::qiv::runlock PATH: takes the host's one-run-at-a-time lock, held until
// the process ends; an error naming the process that holds it.
int runlockCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc != 2) return wrong_num_args(interp);
    std::vector<std::string> w;
    if (host_words(interp, argc, argv, w) != TCL_OK) return TCL_ERROR;
    pid_t holder = 0;
    if (HostError e = take_run_lock(w[1], holder)) {
        if (e.err() == EWOULDBLOCK) {
            Tcl_SetErrorCode(interp, "QIV", "BUSY", std::to_string(holder).c_str(), nullptr);
            return set_result(interp, "another installer run (process " + std::to_string(holder) + ") is at work",
                              TCL_ERROR);
        }
        return failure(interp, e);
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int backupCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc < 3) return wrong_num_args(interp);
    std::vector<std::string> w;
    if (host_words(interp, argc, argv, w) != TCL_OK) return TCL_ERROR;
    const std::string &sub = w[1];
    if (sub == "take") return argc >= 4 ? take(interp, w, argv) : wrong_num_args(interp);
    if (sub == "restore") return restore(interp, w, argv);
    if (sub == "drop") return drop(interp, w, argv);
    if (sub == "keeprecord" || sub == "putbackrecord") return record_copy(interp, w, argv);
    return set_result(interp, "bad subcommand \"" + printable(argv[1]) +
                                  "\": must be take, restore, keeprecord, putbackrecord or drop",
                      TCL_ERROR);
}

}  // namespace qiv
