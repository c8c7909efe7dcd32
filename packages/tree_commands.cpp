// ::qiv::tree and ::qiv::record: the installed tree as the manifest sees it,
// its removal, the files in it an admin may edit, and root's own records.
//
//   ::qiv::tree snapshot DIR            -> {{path type size mode uid gid sum ctime} ...}
//   ::qiv::tree remove DIR PATHLIST     -> removed {...} gone {...} kept {{path reason} ...}
//   ::qiv::tree chown DIR PATHLIST UID:GID -> changed {...} kept {{path reason} ...}
//   ::qiv::tree read DIR RELPATH        -> the file's content
//   ::qiv::tree write DIR RELPATH DATA ?-mode MODE? ?-owner UID:GID?
//   ::qiv::record write PATH DATA
//   ::qiv::record read PATH             -> the record's content
//   ::qiv::record remove PATH ?-dir?
//
// A host failure is the error 'cannot DO "PATH": REASON', with errorCode
// {POSIX ENAME message} when the system gave the reason.
#include "packages/tree_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/command_result.h"
#include "common/command_words.h"
#include "common/host_words.h"
#include "packages/record_file.h"
#include "packages/target_files.h"
#include "packages/tree_owner.h"
#include "packages/tree_removal.h"
#include "packages/tree_snapshot.h"

namespace qiv {

namespace {

// Common exit for a HostError: its quoted text becomes the result, and errorCode gets the POSIX
// triple only when the error carries a system number. An error made with number 0, as the snapshot
// does for a tree that changed under it, sets the message alone.
int failure(Tcl_Interp *interp, const HostError &e) {
    Tcl_SetObjResult(interp, script_word(e.quoted()));
    if (e.err() != 0) {
        errno = e.err();  // Tcl_ErrnoId reads errno
        Tcl_SetErrorCode(interp, "POSIX", Tcl_ErrnoId(), Tcl_ErrnoMsg(e.err()), nullptr);
    }
    return TCL_ERROR;
}

// Refuses the empty word, which strtoul would turn into 0, and also the signs and leading blanks
// that strtoul would accept. The readers below can then convert without looking at an end pointer.
bool all_digits(const std::string &text, const char *digits) {
    return !text.empty() && text.find_first_not_of(digits) == std::string::npos;
}

// "0644", "644", "4755": permission bits in octal.
bool read_mode(const std::string &word, mode_t &mode) {
    // Five characters allow four digits behind a leading zero, so "04755" passes. "10000" passes
    // here too, but it is 4096, above 07777 (4095), and the range test below turns it down.
    if (!all_digits(word, "01234567") || word.size() > 5) return false;
    unsigned long value = std::strtoul(word.c_str(), nullptr, 8);
    if (value > 07777) return false;
    mode = static_cast<mode_t>(value);
    return true;
}

// A decimal id below (uid_t)-1, which chown takes as "leave unchanged".
bool read_id(const std::string &word, unsigned long &id) {
    // Ten digits are enough for any 32-bit id, so a longer word is refused before it is converted,
    // even one that is only padded with zeros. The highest id accepted is 4294967294; 4294967295
    // is the (uid_t)-1 of chown.
    if (!all_digits(word, "0123456789") || word.size() > 10) return false;
    id = std::strtoul(word.c_str(), nullptr, 10);
    return id < 0xffffffffUL;
}

// "UID:GID", both in numbers.
bool read_owner(const std::string &word, std::pair<uid_t, gid_t> &owner) {
    std::string::size_type colon = word.find(':');
    unsigned long uid = 0, gid = 0;
    // The split is at the first colon, so a second one lands in the GID half and fails the digit
    // test: "0:0:0" is refused, and so are "5:" and ":5" for their empty half. The owner is
    // written only once both halves are good.
    if (colon == std::string::npos || !read_id(word.substr(0, colon), uid) ||
        !read_id(word.substr(colon + 1), gid))
        return false;
    owner = {static_cast<uid_t>(uid), static_cast<gid_t>(gid)};
    return true;
}

// The option words after DATA of "tree write"; "" or the problem.
std::string read_write_options(const std::vector<std::string> &w, size_t first, WriteLook &look) {
    // Options come in pairs, and w[i + 1] is read without a bounds check, so the caller must pass
    // an even number of words from first on. A repeated option takes its last value. Options ahead
    // of a bad one are already stored in look, which must be dropped when a problem is returned.
    for (size_t i = first; i < w.size(); i += 2) {
        const std::string &option = w[i];
        const std::string &value = w[i + 1];
        if (option == "-mode") {
            mode_t mode = 0;
            if (!read_mode(value, mode))
                return "bad mode \"" + printable(value) + "\": it must be octal permission bits, at most 07777";
            look.mode = mode;
        } else if (option == "-owner") {
            std::pair<uid_t, gid_t> owner;
            if (!read_owner(value, owner))
                return "bad owner \"" + printable(value) + "\": it must be UID:GID, both numbers";
            look.owner = owner;
        } else {
            return "bad option \"" + printable(option) + "\": must be -mode or -owner";
        }
    }
    return "";
}

// One snapshot row, in the field order scripts rely on: path type size mode uid gid sum ctime. The
// mode goes out as text, so that 0644 stays "0644" and does not turn into the number 420. For a
// link, sum is the link's target text.
Tcl_Obj *entry_list(const TreeEntry &e) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(e.mode));
    Tcl_Obj *fields[] = {
        script_word(e.path),
        Tcl_NewStringObj(type_name(e.type), -1),
        Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(e.size)),
        Tcl_NewStringObj(mode, -1),
        Tcl_NewWideIntObj(e.uid),
        Tcl_NewWideIntObj(e.gid),
        script_word(e.sum),
        Tcl_NewWideIntObj(e.ctime_ns),
    };
    // The count must match the number of fields above; a field added there has to be counted here
    // as well.
    return Tcl_NewListObj(8, fields);
}

int tree_snapshot(Tcl_Interp *interp, const std::vector<std::string> &w) {
    if (w.size() != 3) return wrong_num_args(interp);
    std::vector<TreeEntry> entries;
    // The list is built only after the whole walk has succeeded, so a script gets either the full
    // tree or an error, with no partial rows.
    if (HostError e = snapshot_tree(w[2], entries)) return failure(interp, e);
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (const TreeEntry &e : entries) Tcl_ListObjAppendElement(nullptr, list, entry_list(e));
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
}

Tcl_Obj *word_list(const std::vector<std::string> &words) {
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (const std::string &word : words) Tcl_ListObjAppendElement(nullptr, list, script_word(word));
    return list;
}

// The list is split as the script wrote it, then each path is checked.
int path_words(Tcl_Interp *interp, const char *path_list, std::vector<std::string> &paths) {
    int count = 0;
    const char **elements = nullptr;
    // On a malformed list Tcl_SplitList leaves its own message in interp and allocates nothing, so
    // there is nothing to free on this return.
    if (Tcl_SplitList(interp, path_list, &count, &elements) != TCL_OK) return TCL_ERROR;
    int code = host_words(interp, count, elements, paths);
    // Tcl_SplitList puts the array and its strings in one block, so a single Tcl_Free releases
    // both. It has to run whether or not host_words accepted the paths, which is why the code is
    // held until afterwards.
    Tcl_Free(reinterpret_cast<char *>(elements));
    return code;
}

Tcl_Obj *kept_list(const std::vector<KeptEntry> &entries) {
    Tcl_Obj *kept = Tcl_NewListObj(0, nullptr);
    for (const KeptEntry &k : entries) {
        Tcl_Obj *pair[] = {script_word(k.path), script_word(k.reason)};
        Tcl_ListObjAppendElement(nullptr, kept, Tcl_NewListObj(2, pair));
    }
    return kept;
}

// Takes the path list as the raw argument instead of w[3], because path_words splits it first and
// converts each element on its own. The paths and the owner are both checked before
// hand_over_entries runs, so a bad UID:GID changes nothing on disk.
int tree_chown(Tcl_Interp *interp, const std::vector<std::string> &w, const char *path_list) {
    if (w.size() != 5) return wrong_num_args(interp);
    std::vector<std::string> paths;
    if (path_words(interp, path_list, paths) != TCL_OK) return TCL_ERROR;
    std::pair<uid_t, gid_t> owner;
    if (!read_owner(w[4], owner))
        return set_result(interp, "bad owner \"" + printable(w[4]) + "\": it must be UID:GID, both numbers",
                          TCL_ERROR);
    OwnerResult result;
    if (HostError e = hand_over_entries(w[2], paths, owner.first, owner.second, result))
        return failure(interp, e);
    // Entries that could not be changed are no Tcl error: they come back under "kept" with their
    // reasons, and the script has to look there.
    Tcl_Obj *dict = Tcl_NewDictObj();
    Tcl_DictObjPut(nullptr, dict, Tcl_NewStringObj("changed", -1), word_list(result.changed));
    Tcl_DictObjPut(nullptr, dict, Tcl_NewStringObj("kept", -1), kept_list(result.kept));
    Tcl_SetObjResult(interp, dict);
    return TCL_OK;
}

// Does not check the word count itself; treeCmd does that before it passes argv[3]. A path that
// was refused or had changed is reported under "kept" with TCL_OK, while an error means that the
// directory itself could not be opened or accepted.
int tree_remove(Tcl_Interp *interp, const std::vector<std::string> &w, const char *path_list) {
    std::vector<std::string> paths;
    if (path_words(interp, path_list, paths) != TCL_OK) return TCL_ERROR;

    RemovalResult result;
    if (HostError e = remove_tree_entries(w[2], paths, result)) return failure(interp, e);
    Tcl_Obj *kept = kept_list(result.kept);
    Tcl_Obj *dict = Tcl_NewDictObj();
    Tcl_DictObjPut(nullptr, dict, Tcl_NewStringObj("removed", -1), word_list(result.removed));
    Tcl_DictObjPut(nullptr, dict, Tcl_NewStringObj("gone", -1), word_list(result.gone));
    Tcl_DictObjPut(nullptr, dict, Tcl_NewStringObj("kept", -1), kept);
    Tcl_SetObjResult(interp, dict);
    return TCL_OK;
}

int tree_read(Tcl_Interp *interp, const std::vector<std::string> &w) {
    if (w.size() != 4) return wrong_num_args(interp);
    TargetFile file;
    if (HostError e = read_target_file(w[2], w[3], file)) return failure(interp, e);
    Tcl_SetObjResult(interp, script_word(file.bytes));
    return TCL_OK;
}

int tree_write(Tcl_Interp *interp, const std::vector<std::string> &w) {
    // The test for five words must come first: the sizes are unsigned, and size() - 5 would wrap
    // for a shorter command. Words 0 to 4 run from the command name to DATA, and the rest must
    // pair up for read_write_options.
    if (w.size() < 5 || (w.size() - 5) % 2 != 0) return wrong_num_args(interp);
    WriteLook look;
    // All options are read before the file is touched, so a bad one leaves the target as it was.
    if (std::string problem = read_write_options(w, 5, look); !problem.empty())
        return set_result(interp, problem, TCL_ERROR);
    if (HostError e = write_target_file(w[2], w[3], w[4], look)) return failure(interp, e);
    // Clears whatever result an earlier step left in interp, so that success returns the empty
    // string.
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int record_write(Tcl_Interp *interp, const std::vector<std::string> &w) {
    if (w.size() != 4) return wrong_num_args(interp);
    if (HostError e = write_record(w[2], w[3])) return failure(interp, e);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int record_read(Tcl_Interp *interp, const std::vector<std::string> &w) {
    if (w.size() != 3) return wrong_num_args(interp);
    std::string data;
    if (HostError e = read_record(w[2], data)) return failure(interp, e);
    Tcl_SetObjResult(interp, script_word(data));
    return TCL_OK;
}

int record_remove(Tcl_Interp *interp, const std::vector<std::string> &w) {
    if (w.size() != 3 && w.size() != 4) return wrong_num_args(interp);
    // The fourth word can only be -dir; any other is refused before remove_record is called, so a
    // mistyped option removes nothing.
    bool also_dir = w.size() == 4;
    if (also_dir && w[3] != "-dir")
        return set_result(interp, "bad option \"" + printable(w[3]) + "\": must be -dir", TCL_ERROR);
    if (HostError e = remove_record(w[2], also_dir)) return failure(interp, e);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int bad_subcommand(Tcl_Interp *interp, const char *word, const char *choices) {
    return set_result(interp, "bad subcommand \"" + printable(word) + "\": must be " + choices, TCL_ERROR);
}

}  // namespace

// Converts all words once with host_words, then picks the subcommand from w[1]. The handlers work
// on the converted words, but remove and chown also get argv[3] untouched, since a Tcl list must
// be split before its elements are converted. Their argument count is tested here because argv[3]
// has to exist before it is passed.
int treeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc < 2) return wrong_num_args(interp);
    std::vector<std::string> w;
    if (host_words(interp, argc, argv, w) != TCL_OK) return TCL_ERROR;
    const std::string &sub = w[1];
    if (sub == "snapshot") return tree_snapshot(interp, w);
    if (sub == "remove") return argc == 4 ? tree_remove(interp, w, argv[3]) : wrong_num_args(interp);
    if (sub == "read") return tree_read(interp, w);
    if (sub == "write") return tree_write(interp, w);
    if (sub == "chown") return argc == 5 ? tree_chown(interp, w, argv[3]) : wrong_num_args(interp);
    return bad_subcommand(interp, argv[1], "snapshot, remove, read, write or chown");
}

// Same pattern as treeCmd, without a raw list argument: each handler checks its own word count and
// reports host errors through failure().
int recordCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc < 2) return wrong_num_args(interp);
    std::vector<std::string> w;
    if (host_words(interp, argc, argv, w) != TCL_OK) return TCL_ERROR;
    const std::string &sub = w[1];
    if (sub == "write") return record_write(interp, w);
    if (sub == "read") return record_read(interp, w);
    if (sub == "remove") return record_remove(interp, w);
    return bad_subcommand(interp, argv[1], "write, read or remove");
}

}  // namespace qiv
