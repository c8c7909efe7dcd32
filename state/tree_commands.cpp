// ::qiv::tree and ::qiv::record: the installed tree as the manifest sees it,
// its removal, the files in it an admin may edit, and root's own records.
//
//   ::qiv::tree ahead DIR RELPATH | -wait | -forget   (hash while the run goes on)
//   ::qiv::tree snapshot DIR ... ?-progress SCRIPT? (SCRIPT ENTRIES BYTES, 4 times a second)
//   ::qiv::tree snapshot DIR ?-known ENTRIES? ?-knownset SET? ?-nosum? ?-identity ID?
//       -> {{path type size mode uid gid sum ctime dev ino} ...}
//   ::qiv::tree hashed                 -> files the last snapshot opened and read
//   ::qiv::tree identity DIR           -> {dev ino uid gid} of DIR itself
//   ::qiv::tree remove DIR PATHLIST ?-pathset SET? ?-minusset SET? ?-except PATHLIST? ?-expect ENTRIES? ?-expectset SET?
//       ?-identity ID? ?-progress SCRIPT? ?-stoppable BOOL? ?-tally BOOL?
//       -> removed {...} gone {...} kept {{path reason} ...} ?stopped 0|1?
//       (-pathset: every path of SET too, but those of -minusset's SET and
//       those -except names; -progress:
//       SCRIPT DONE TOTAL, 4 times a second; -stoppable: a stop request ends
//       it where it is, and the result says whether one did; -tally: removed
//       and gone are how many, not the paths)
//   ::qiv::tree chown DIR PATHLIST UID:GID ?-identity ID? -> changed {...} kept {{path reason} ...}
//   ::qiv::tree read DIR RELPATH ?-identity ID? -> the file's content
//   ::qiv::tree write DIR RELPATH DATA ?-mode MODE? ?-owner UID:GID? ?-identity ID?
//   ::qiv::record write PATH DATA ?-private? ?-entries SET? ?-identity ID?   (-private: mode 0600)
//   ::qiv::record read PATH ?-entries SET? ?-identity ID? ?-statusvar VAR?  -> the record's content
//       (-statusvar: VAR gets the status of the file read, as status gives it)
//   ::qiv::record remove PATH ?-dir? ?-identity ID?
//   ::qiv::record status PATH ?-identity ID?  -> {dev ino size mtime ctime}
//       (-identity: the directory that holds the record's directory, the
//       installation's top, must be ID)
//
// Every tree subcommand opens DIR once, walking from / without following a
// link that is not root's in a directory of root's, and refuses a DIR that
// is a link itself; everything below goes through that descriptor and never
// through a link. ID is what identity gave: another directory is refused.
// ENTRIES are entries as snapshot gives them (older ones may stop at sum or
// ctime): -known lets a file whose size, dev, ino and ctime are the known
// ones keep its sum unread; -expect keeps an entry that is no longer the
// recorded one, with the reason. -knownset and -expectset take the entries
// from an entry set (::qiv::entries) instead. New entry fields go at the
// end. -entries: the record's entry lines are those of SET, written after
// DATA, or read into SET and left out of the content.
//
// A host failure is the error 'cannot DO "PATH": REASON', with errorCode
// {POSIX ENAME message} when the system gave the reason.
#include "state/tree_commands.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/command_result.h"
#include "common/command_words.h"
#include "common/host_words.h"
#include "common/stop_request.h"
#include "state/entry_lines.h"
#include "state/entry_registry.h"
#include "state/entry_words.h"
#include "state/pinned_dir.h"
#include "state/hash_ahead.h"
#include "state/record_file.h"
#include "state/target_files.h"
#include "state/tree_owner.h"
#include "state/tree_removal.h"
#include "state/tree_snapshot.h"
#include "state/tree_words.h"

namespace qiv {

namespace {

bool all_digits(const std::string &text, const char *digits) {
    return !text.empty() && text.find_first_not_of(digits) == std::string::npos;
}

// A decimal id below (uid_t)-1, which chown takes as "leave unchanged".
bool read_id(const std::string &word, unsigned long &id) {
    if (!all_digits(word, "0123456789") || word.size() > 10) return false;
    id = std::strtoul(word.c_str(), nullptr, 10);
    return id < 0xffffffffUL;
}

// "UID:GID", both in numbers.
bool read_owner(const std::string &word, std::pair<uid_t, gid_t> &owner) {
    std::string::size_type colon = word.find(':');
    unsigned long uid = 0, gid = 0;
    if (colon == std::string::npos || !read_id(word.substr(0, colon), uid) ||
        !read_id(word.substr(colon + 1), gid))
        return false;
    owner = {static_cast<uid_t>(uid), static_cast<gid_t>(gid)};
    return true;
}

// The option words after DATA of "tree write"; "" or the problem.
std::string read_write_options(const std::vector<std::string> &w, size_t first, WriteLook &look,
                               Within &within) {
    OptionWords o;
    if (std::string problem = read_options(w, first, {{"-mode", true}, {"-owner", true}, {"-identity", true}}, o);
        !problem.empty())
        return problem;
    if (size_t at = o.value_at("-mode")) {
        mode_t mode = 0;
        if (!read_mode(w[at], mode))
            return "bad mode \"" + printable(w[at]) + "\": it must be octal permission bits, at most 07777";
        look.mode = mode;
    }
    if (size_t at = o.value_at("-owner")) {
        std::pair<uid_t, gid_t> owner;
        if (!read_owner(w[at], owner)) return "bad owner \"" + printable(w[at]) + "\": it must be UID:GID, both numbers";
        look.owner = owner;
    }
    within = o.within;
    return "";
}

Tcl_Obj *entry_list(const TreeEntry &e) {
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    Tcl_ListObjAppendElement(nullptr, list, script_word(e.path));
    append_entry_fields(list, e);
    return list;
}

// One entry as snapshot gives it: path type size mode uid gid sum ?ctime?
// ?dev ino?; an empty field counts as left out.
bool read_known_entry(int n, const char **f, KnownEntry &k, std::string &problem) {
    TreeEntry &e = k.entry;
    if (n < 7 || n == 9 || n > 10 || !to_host_bytes(f[0], e.path, problem) || !read_type(f[1], e.type) ||
        !read_decimal(f[2], e.size) || !to_host_bytes(f[6], e.sum, problem))
        return false;
    k.has_ctime = n >= 8 && f[7][0] != '\0';
    if (k.has_ctime && !read_signed(f[7], e.ctime_ns)) return false;
    k.has_inode = n == 10 && f[8][0] != '\0' && f[9][0] != '\0';
    return !k.has_inode || (read_decimal(f[8], e.dev) && read_decimal(f[9], e.ino));
}

// The value of -known or -expect: a list of entries, by path.
int known_entries(Tcl_Interp *interp, const std::string &option, const char *list, KnownEntries &known) {
    int count = 0;
    const char **entries = nullptr;
    if (Tcl_SplitList(interp, list, &count, &entries) != TCL_OK) return TCL_ERROR;
    int code = TCL_OK;
    for (int i = 0; i < count && code == TCL_OK; ++i) {
        int n = 0;
        const char **fields = nullptr;
        if (Tcl_SplitList(interp, entries[i], &n, &fields) != TCL_OK) {
            code = TCL_ERROR;
            break;
        }
        KnownEntry k;
        std::string problem;
        if (read_known_entry(n, fields, k, problem)) {
            std::string path = k.entry.path;
            known[path] = std::move(k);
        } else {
            code = set_result(interp,
                              "bad entry \"" + printable(entries[i]) + "\" in " + option +
                                  ": it must be {path type size mode uid gid sum ?ctime? ?dev ino?}",
                              TCL_ERROR);
        }
        Tcl_Free(reinterpret_cast<char *>(fields));
    }
    Tcl_Free(reinterpret_cast<char *>(entries));
    return code;
}

int tree_snapshot(Tcl_Interp *interp, const std::vector<std::string> &w, const char *argv[]) {
    if (w.size() < 3) return wrong_num_args(interp);
    SnapshotOptions options;
    KnownEntries known;
    std::shared_ptr<EntrySet> known_set;  // held: the progress script may drop it
    OptionWords o;
    if (std::string problem = read_options(w, 3,
                                           {{"-known", true},
                                            {"-knownset", true},
                                            {"-nosum", false},
                                            {"-identity", true},
                                            {"-progress", true}},
                                           o);
        !problem.empty())
        return options_problem(interp, problem);
    options.identity = o.within;
    for (const auto &[option, at] : o.given) {
        if (option == "-nosum") {
            options.sums = false;
        } else if (option == "-known") {
            if (known_entries(interp, "-known", argv[at], known) != TCL_OK) return TCL_ERROR;
            options.known = &known;
        } else if (option == "-knownset") {
            if (!(known_set = find_entry_set(interp, argv[at]))) return no_entry_set(interp, argv[at]);
            options.known_lookup = known_set.get();
        } else if (option == "-progress") {
            options.progress = progress_calls(interp, argv[at]);
        }
    }
    std::vector<TreeEntry> entries;
    size_t hashed = 0;
    HostError walked = snapshot_tree(w[2], entries, options, &hashed);
    note_hashed(hashed);
    if (walked) return host_error_result(interp, walked);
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

Tcl_Obj *kept_list(const std::vector<KeptEntry> &entries) {
    Tcl_Obj *kept = Tcl_NewListObj(0, nullptr);
    for (const KeptEntry &k : entries) {
        Tcl_Obj *pair[] = {script_word(k.path), script_word(k.reason)};
        Tcl_ListObjAppendElement(nullptr, kept, Tcl_NewListObj(2, pair));
    }
    return kept;
}

int tree_chown(Tcl_Interp *interp, const std::vector<std::string> &w, const char *path_list) {
    if (w.size() != 5 && w.size() != 7) return wrong_num_args(interp);
    std::vector<std::string> paths;
    if (path_words(interp, path_list, paths) != TCL_OK) return TCL_ERROR;
    std::pair<uid_t, gid_t> owner;
    if (!read_owner(w[4], owner))
        return set_result(interp, "bad owner \"" + printable(w[4]) + "\": it must be UID:GID, both numbers",
                          TCL_ERROR);
    OptionWords o;
    if (std::string problem = read_options(w, 5, {{"-identity", true}}, o); !problem.empty())
        return options_problem(interp, problem);
    OwnerResult result;
    if (HostError e = hand_over_entries(w[2], paths, owner.first, owner.second, result, o.within))
        return host_error_result(interp, e);
    Tcl_Obj *dict = Tcl_NewDictObj();
    Tcl_DictObjPut(nullptr, dict, Tcl_NewStringObj("changed", -1), word_list(result.changed));
    Tcl_DictObjPut(nullptr, dict, Tcl_NewStringObj("kept", -1), kept_list(result.kept));
    Tcl_SetObjResult(interp, dict);
    return TCL_OK;
}

int tree_remove(Tcl_Interp *interp, const std::vector<std::string> &w, const char *argv[]) {
    if (w.size() < 4) return wrong_num_args(interp);
    OptionWords o;
    if (std::string problem = read_options(w, 4,
                                           {{"-pathset", true},
                                            {"-minusset", true},
                                            {"-except", true},
                                            {"-expect", true},
                                            {"-expectset", true},
                                            {"-identity", true},
                                            {"-progress", true},
                                            {"-stoppable", true},
                                            {"-tally", true}},
                                           o);
        !problem.empty())
        return options_problem(interp, problem);
    std::vector<std::string> paths;
    if (path_words(interp, argv[3], paths) != TCL_OK) return TCL_ERROR;
    KnownEntries expect;
    RemovalChecks checks;
    // Held while the removal looks entries up in it: the progress script
    // may drop it.
    std::shared_ptr<EntrySet> expect_set;
    std::function<void(size_t, uint64_t)> progress;
    bool stoppable = false, stop_option = false, tally = false;
    std::shared_ptr<EntrySet> path_set, minus_set;
    std::vector<std::string> except;
    checks.identity = o.within;
    for (const auto &[option, at] : o.given) {
        if (option == "-expect") {
            if (known_entries(interp, "-expect", argv[at], expect) != TCL_OK) return TCL_ERROR;
            checks.expect = &expect;
            checks.expect_lookup = nullptr;
        } else if (option == "-expectset") {
            expect_set = find_entry_set(interp, argv[at]);
            if (!expect_set) return no_entry_set(interp, argv[at]);
            checks.expect = nullptr;
            checks.expect_lookup = expect_set.get();
        } else if (option == "-pathset") {
            path_set = find_entry_set(interp, argv[at]);
            if (!path_set) return no_entry_set(interp, argv[at]);
        } else if (option == "-minusset") {
            minus_set = find_entry_set(interp, argv[at]);
            if (!minus_set) return no_entry_set(interp, argv[at]);
        } else if (option == "-except") {
            if (path_words(interp, argv[at], except) != TCL_OK) return TCL_ERROR;
        } else if (option == "-tally") {
            int yes = 0;
            if (Tcl_GetBoolean(interp, argv[at], &yes) != TCL_OK) return TCL_ERROR;
            tally = yes;
        } else if (option == "-progress") {
            progress = progress_calls(interp, argv[at]);
        } else if (option == "-stoppable") {
            int yes = 0;
            if (Tcl_GetBoolean(interp, argv[at], &yes) != TCL_OK) return TCL_ERROR;
            stoppable = yes;
            stop_option = true;
        }
    }
    if (progress || stoppable) {
        checks.progress = [&progress, stoppable](size_t done, size_t total) {
            if (progress) progress(done, total);
            return !(stoppable && stop_requested());
        };
    }

    if (path_set) {
        // In the reverse of the set's order, as the removal goes: a set of
        // hundreds of thousands of paths is not copied to be sorted again.
        std::vector<std::string> more = path_set->paths();
        std::sort(except.begin(), except.end());
        more.erase(std::remove_if(more.begin(), more.end(),
                                  [&except, &minus_set](const std::string &p) {
                                      return std::binary_search(except.begin(), except.end(), p) ||
                                             (minus_set && minus_set->contains(p));
                                  }),
                   more.end());
        std::reverse(more.begin(), more.end());
        if (paths.empty())
            paths = std::move(more);
        else
            paths.insert(paths.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    checks.tally = tally;

    RemovalResult result;
    if (HostError e = remove_tree_entries(w[2], paths, result, checks)) return host_error_result(interp, e);
    paths.clear();
    paths.shrink_to_fit();
    Tcl_Obj *kept = kept_list(result.kept);
    Tcl_Obj *dict = Tcl_NewDictObj();
    Tcl_DictObjPut(nullptr, dict, Tcl_NewStringObj("removed", -1),
                   tally ? Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(result.removed_count)) : word_list(result.removed));
    Tcl_DictObjPut(nullptr, dict, Tcl_NewStringObj("gone", -1),
                   tally ? Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(result.gone_count)) : word_list(result.gone));
    Tcl_DictObjPut(nullptr, dict, Tcl_NewStringObj("kept", -1), kept);
    if (stop_option) Tcl_DictObjPut(nullptr, dict, Tcl_NewStringObj("stopped", -1), Tcl_NewBooleanObj(result.stopped));
    Tcl_SetObjResult(interp, dict);
    return TCL_OK;
}

int tree_identity(Tcl_Interp *interp, const std::vector<std::string> &w) {
    if (w.size() != 3) return wrong_num_args(interp);
    PinnedDir pinned;
    if (HostError e = pin_directory(w[2], "open directory", w[2], pinned)) return host_error_result(interp, e);
    Tcl_Obj *fields[] = {unsigned_word(pinned.dev), unsigned_word(pinned.ino), Tcl_NewWideIntObj(pinned.uid),
                         Tcl_NewWideIntObj(pinned.gid)};
    Tcl_SetObjResult(interp, Tcl_NewListObj(4, fields));
    return TCL_OK;
}

int tree_hashed(Tcl_Interp *interp, const std::vector<std::string> &w) {
    if (w.size() != 2) return wrong_num_args(interp);
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(last_hashed())));
    return TCL_OK;
}

int tree_read(Tcl_Interp *interp, const std::vector<std::string> &w) {
    if (w.size() < 4) return wrong_num_args(interp);
    OptionWords o;
    if (std::string problem = read_options(w, 4, {{"-identity", true}}, o); !problem.empty())
        return options_problem(interp, problem);
    TargetFile file;
    if (HostError e = read_target_file(w[2], w[3], file, o.within)) return host_error_result(interp, e);
    Tcl_SetObjResult(interp, script_word(file.bytes));
    return TCL_OK;
}

int tree_write(Tcl_Interp *interp, const std::vector<std::string> &w) {
    if (w.size() < 5) return wrong_num_args(interp);
    WriteLook look;
    Within identity;
    if (std::string problem = read_write_options(w, 5, look, identity); !problem.empty())
        return options_problem(interp, problem);
    if (HostError e = write_target_file(w[2], w[3], w[4], look, identity)) return host_error_result(interp, e);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// The options of a record subcommand from w[first] on, those in allowed:
// -private, -dir, -entries SET, -identity ID, -statusvar VAR.
// read_record_options gives "" or the problem.
struct RecordOptions {
    bool private_record = false;
    bool dir = false;
    const char *entries = nullptr;
    const char *status_var = nullptr;
    Within within;
};

std::string read_record_options(const std::vector<std::string> &w, const char *argv[], size_t first,
                                std::initializer_list<OptionName> allowed, RecordOptions &o) {
    OptionWords given;
    if (std::string problem = read_options(w, first, allowed, given); !problem.empty()) return problem;
    o.private_record = given.has("-private");
    o.dir = given.has("-dir");
    if (size_t at = given.value_at("-entries")) o.entries = argv[at];
    if (size_t at = given.value_at("-statusvar")) o.status_var = argv[at];
    o.within = given.within;
    return "";
}

constexpr OptionName kPrivate{"-private", false}, kDir{"-dir", false}, kEntries{"-entries", true},
    kIdentity{"-identity", true}, kStatusVar{"-statusvar", true};

int record_write(Tcl_Interp *interp, const std::vector<std::string> &w, const char *argv[]) {
    if (w.size() < 4) return wrong_num_args(interp);
    RecordOptions o;
    if (std::string problem = read_record_options(w, argv, 4, {kPrivate, kEntries, kIdentity}, o); !problem.empty())
        return options_problem(interp, problem);
    std::shared_ptr<EntrySet> entries;
    if (o.entries && !(entries = find_entry_set(interp, o.entries))) return no_entry_set(interp, o.entries);
    HostError e = entries ? write_entry_record(w[2], w[3], *entries, o.private_record, o.within)
                          : write_record(w[2], w[3], o.private_record, o.within);
    if (e) return host_error_result(interp, e);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// A record file's status as the script sees it: {dev ino size mtime ctime},
// the times in nanoseconds.
std::string status_words(const struct stat &st) {
    auto ns = [](const struct timespec &t) { return std::to_string(t.tv_sec * 1000000000LL + t.tv_nsec); };
    return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
           ns(st.st_mtim) + " " + ns(st.st_ctim);
}

int record_read(Tcl_Interp *interp, const std::vector<std::string> &w, const char *argv[]) {
    if (w.size() < 3) return wrong_num_args(interp);
    RecordOptions o;
    if (std::string problem = read_record_options(w, argv, 3, {kEntries, kIdentity, kStatusVar}, o); !problem.empty())
        return options_problem(interp, problem);
    std::string data;
    // The status of the file read, not of whatever is at the path after.
    struct stat st;
    if (o.entries) {
        // The entry lines go into the set; the script gets the rest.
        auto set = std::make_shared<EntrySet>();
        std::string problem;
        if (HostError e = read_entry_record(w[2], *set, &data, problem, o.within, &st))
            return host_error_result(interp, e);
        if (!problem.empty()) return host_error_result(interp, HostError("read record", w[2], 0, problem));
        set->shrink();
        store_entry_set(interp, o.entries, set);
    } else if (HostError e = read_record(w[2], data, o.within, &st)) {
        return host_error_result(interp, e);
    }
    if (o.status_var &&
        !Tcl_SetVar2Ex(interp, o.status_var, nullptr, script_word(status_words(st)), TCL_LEAVE_ERR_MSG))
        return TCL_ERROR;
    Tcl_SetObjResult(interp, script_word(data));
    return TCL_OK;
}

// ::qiv::record status PATH ?-identity ID? -> status_words.
int record_stat(Tcl_Interp *interp, const std::vector<std::string> &w, const char *argv[]) {
    if (w.size() < 3) return wrong_num_args(interp);
    RecordOptions o;
    if (std::string problem = read_record_options(w, argv, 3, {kIdentity}, o); !problem.empty())
        return options_problem(interp, problem);
    struct stat st;
    if (HostError e = record_status(w[2], st, o.within)) return host_error_result(interp, e);
    return set_result(interp, status_words(st), TCL_OK);
}

int record_remove(Tcl_Interp *interp, const std::vector<std::string> &w, const char *argv[]) {
    if (w.size() < 3) return wrong_num_args(interp);
    RecordOptions o;
    if (std::string problem = read_record_options(w, argv, 3, {kDir, kIdentity}, o); !problem.empty())
        return options_problem(interp, problem);
    if (HostError e = remove_record(w[2], o.dir, o.within)) return host_error_result(interp, e);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// ::qiv::tree ahead DIR RELPATH: queue a member for hashing while the run
// goes on; ::qiv::tree ahead -wait: wait until the queue is done;
// ::qiv::tree ahead -forget: let go of the sums taken.
int tree_ahead(Tcl_Interp *interp, const std::vector<std::string> &w) {
    if (w.size() == 3 && w[2] == "-forget") {
        hash_ahead_forget();
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    if (w.size() == 3 && w[2] == "-wait") {
        hash_ahead_wait();
        Tcl_SetObjResult(interp, Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(hash_ahead_count())));
        return TCL_OK;
    }
    if (w.size() != 4) return wrong_num_args(interp);
    if (HostError e = hash_ahead(w[2], w[3])) return host_error_result(interp, e);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int bad_subcommand(Tcl_Interp *interp, const char *word, const char *choices) {
    return set_result(interp, "bad subcommand \"" + printable(word) + "\": must be " + choices, TCL_ERROR);
}

}  // namespace

int treeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc < 2) return wrong_num_args(interp);
    std::vector<std::string> w;
    if (host_words(interp, argc, argv, w) != TCL_OK) return TCL_ERROR;
    const std::string &sub = w[1];
    if (sub == "snapshot") return tree_snapshot(interp, w, argv);
    if (sub == "remove") return tree_remove(interp, w, argv);
    if (sub == "read") return tree_read(interp, w);
    if (sub == "write") return tree_write(interp, w);
    if (sub == "chown") return argc >= 5 ? tree_chown(interp, w, argv[3]) : wrong_num_args(interp);
    if (sub == "identity") return tree_identity(interp, w);
    if (sub == "hashed") return tree_hashed(interp, w);
    if (sub == "ahead") return tree_ahead(interp, w);
    return bad_subcommand(interp, argv[1], "snapshot, remove, read, write, chown, identity, hashed or ahead");
}

int recordCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc < 2) return wrong_num_args(interp);
    std::vector<std::string> w;
    if (host_words(interp, argc, argv, w) != TCL_OK) return TCL_ERROR;
    const std::string &sub = w[1];
    if (sub == "write") return record_write(interp, w, argv);
    if (sub == "read") return record_read(interp, w, argv);
    if (sub == "remove") return record_remove(interp, w, argv);
    if (sub == "status") return record_stat(interp, w, argv);
    return bad_subcommand(interp, argv[1], "write, read, remove or status");
}

}  // namespace qiv
