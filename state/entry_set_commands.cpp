// ::qiv::entries: entry sets held in the interpreter by name (see
// entry_set.h), so that a snapshot of hundreds of thousands of entries is
// never a script value. An entry is {type size mode uid gid sum ctime dev
// ino from}: the fields ::qiv::tree snapshot gives after the path, then
// which run put it there ("" for none).
//
//   take SET DIR ?-known SET2? ?-identity ID? ?-progress SCRIPT? ?-nosum? ?-knownsums?
//       (-knownsums: only a file SET2 has is summed; one new since is taken
//       without a sum)
//       -> the count; the walk of ::qiv::tree snapshot into SET (replaced
//          once the walk is done). -known: a file whose size, dev, ino and
//          ctime are SET2's keeps SET2's sum unread; an entry SET2 has
//          takes SET2's from.
//   refresh SET DIR PATHLIST ?-identity ID?   those paths taken again
//       (read only when changed); one no longer there leaves SET
//   get SET PATH -> ENTRY or ""      set SET PATH ENTRY   (ENTRY may stop
//       after sum, ctime or ino; ctime, dev, ino, from may be "")
//   unset SET PATHLIST   size SET   count SET ?-type TYPE?   exists SET
//   drop SET   clear SET   copy FROM TO   rename FROM TO   merge FROM INTO   settags INTO FROM
//   list SET -> {{path type ... from} ...}   paths SET ?-type TYPE? ?-from TAG?
//   compare A B ?-older NS? ?-nodirs? ?-skip PATHLIST? ?-want KEYS?
//       -> dict of KEYS (default missing added changed meta; also same, and
//          oldsums: of missing, changed and meta, A's files whose sum is an
//          older record's SHA-256)
//   within SET PATHLIST -> those that are entries or directories above one
//   save SET FILE ?-private? ?-append?   load SET FILE   (root's records,
//       one line per entry: entry PATH TYPE SIZE MODE UID GID SUM CTIME DEV INO FROM)
//   collect SET TOP TAG   collect ""  -> the count: the members counted
//       unpack runs report go into SET meanwhile (member_collection.h)
//
// SET names are the script's own; paths, sums and tags are the host's
// bytes. Every set but the one a command makes must exist: else the error
// 'no entry set "NAME"'.
#include "state/entry_set_commands.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_result.h"
#include "common/command_words.h"
#include "common/host_words.h"
#include "state/entry_lines.h"
#include "state/entry_registry.h"
#include "state/entry_words.h"
#include "state/member_collection.h"
#include "state/record_file.h"
#include "state/tree_path.h"
#include "state/tree_words.h"

namespace qiv {

namespace {

const char kCommand[] = "::qiv::entries";

struct Call {
    Tcl_Interp *interp;
    int objc;
    Tcl_Obj *const *objv;
    const char *sub;
    const char *words;  // what goes after sub

    const char *word(int i) const { return Tcl_GetString(objv[i]); }
    std::string name(int i) const { return word(i); }

    int usage() const {
        std::string should = std::string(kCommand) + " " + sub + (*words ? " " : "") + words;
        return set_result(interp, "wrong # args: should be \"" + should + "\"", TCL_ERROR);
    }
    int bad_option(int i, const char *choices) const {
        return set_result(interp, "bad option \"" + printable(word(i)) + "\": must be " + choices, TCL_ERROR);
    }

    bool host(int i, std::string &bytes) const {
        const char *w = word(i);
        std::vector<std::string> one;
        if (host_words(interp, 1, &w, one) != TCL_OK) return false;
        bytes = std::move(one[0]);
        return true;
    }
    bool host_list(int i, std::vector<std::string> &items) const {
        int n = 0;
        Tcl_Obj **elements = nullptr;
        if (Tcl_ListObjGetElements(interp, objv[i], &n, &elements) != TCL_OK) return false;
        std::vector<const char *> texts(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) texts[static_cast<size_t>(k)] = Tcl_GetString(elements[k]);
        return host_words(interp, n, texts.data(), items) == TCL_OK;
    }
    // The set word i names, or null with the error set.
    std::shared_ptr<EntrySet> existing(int i) const {
        std::shared_ptr<EntrySet> set = find_entry_set(interp, name(i));
        if (!set) no_entry_set(interp, name(i));
        return set;
    }
    // The words from first on as options of those allowed (see
    // read_options).
    bool options(int first, std::initializer_list<OptionName> allowed, OptionWords &given) const {
        std::vector<std::string> words;
        std::vector<const char *> texts;
        for (int k = first; k < objc; ++k) texts.push_back(word(k));
        if (host_words(interp, static_cast<int>(texts.size()), texts.data(), words) != TCL_OK) return false;
        // The words before first are not options: left empty, in their places.
        words.insert(words.begin(), static_cast<size_t>(first), std::string());
        std::string problem = read_options(words, static_cast<size_t>(first), allowed, given);
        if (problem == "wrong # args") return usage(), false;
        if (!problem.empty()) return set_result(interp, problem, TCL_ERROR), false;
        return true;
    }
    bool type(int i, std::optional<EntryType> &type) const {
        EntryType t;
        if (!read_type(word(i), t)) {
            set_result(interp, "bad type \"" + printable(word(i)) + "\": must be file, dir, link or other", TCL_ERROR);
            return false;
        }
        type = t;
        return true;
    }
};

int ok(Tcl_Interp *interp, Tcl_Obj *result = nullptr) {
    if (result)
        Tcl_SetObjResult(interp, result);
    else
        Tcl_ResetResult(interp);
    return TCL_OK;
}

Tcl_Obj *count_word(size_t n) { return Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(n)); }

Tcl_Obj *entry_word(const EntryRow &row, bool with_path) {
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    if (with_path) Tcl_ListObjAppendElement(nullptr, list, script_word(row.tree.path));
    append_entry_fields(list, row.tree, row.has_ctime, row.has_inode);
    Tcl_ListObjAppendElement(nullptr, list, script_word(row.from));
    return list;
}

Tcl_Obj *paths_word(const std::vector<std::string> &paths) {
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (const std::string &path : paths) Tcl_ListObjAppendElement(nullptr, list, script_word(path));
    return list;
}

int take(const Call &c) {
    if (c.objc < 4) return c.usage();
    std::string dir;
    if (!c.host(3, dir)) return TCL_ERROR;
    SnapshotOptions options;
    std::shared_ptr<EntrySet> known;  // held: the progress script may drop it
    OptionWords given;
    if (!c.options(4,
                   {{"-known", true},
                    {"-identity", true},
                    {"-progress", true},
                    {"-nosum", false},
                    {"-knownsums", false}},
                   given))
        return TCL_ERROR;
    options.identity = given.within;
    options.sums = !given.has("-nosum");
    options.known_sums_only = given.has("-knownsums");
    if (size_t at = given.value_at("-known"); at && !(known = c.existing(static_cast<int>(at)))) return TCL_ERROR;
    if (size_t at = given.value_at("-progress")) options.progress = progress_calls(c.interp, c.word(static_cast<int>(at)));
    // Made apart and put in place once whole: SET may be SET2.
    auto fresh = std::make_shared<EntrySet>();
    WalkedSet target(*fresh, known.get());
    size_t hashed = 0;
    HostError walked = walk_tree(dir, target, options, &hashed);
    note_hashed(hashed);
    if (walked) return host_error_result(c.interp, walked);
    target.finish();
    size_t count = fresh->size();
    store_entry_set(c.interp, c.name(2), fresh);
    return ok(c.interp, count_word(count));
}

int refresh(const Call &c) {
    if (c.objc != 5 && c.objc != 7) return c.usage();
    std::shared_ptr<EntrySet> set = c.existing(2);
    std::string dir;
    std::vector<std::string> paths;
    if (!set || !c.host(3, dir) || !c.host_list(4, paths)) return TCL_ERROR;
    for (const std::string &path : paths)
        if (std::string problem = relative_path_problem(path); !problem.empty())
            return set_result(c.interp, "bad path \"" + printable(path) + "\": " + problem, TCL_ERROR);
    SnapshotOptions options;
    OptionWords given;
    if (!c.options(5, {{"-identity", true}}, given)) return TCL_ERROR;
    options.identity = given.within;
    PinnedDir pinned;
    if (HostError e = pin_directory(dir, "open directory", dir, options.identity, pinned))
        return host_error_result(c.interp, e);
    // A file is read again only when its status is not the one in SET.
    options.known_lookup = set.get();
    std::vector<EntryRow> taken;
    std::vector<std::string> gone;
    size_t hashed = 0;
    for (const std::string &path : paths) {
        EntryRow row;
        bool found = false;
        size_t read = 0;
        HostError e = snapshot_entry_at(pinned.dir.get(), dir, path, row.tree, found, options, &read);
        hashed += read;
        if (e) {
            note_hashed(hashed);
            return host_error_result(c.interp, e);
        }
        if (!found) {
            gone.push_back(path);
            continue;
        }
        EntryRow was;
        if (set->find(path, was)) row.from = was.from;
        taken.push_back(std::move(row));
    }
    note_hashed(hashed);
    // Nothing changes unless every path could be taken.
    for (const EntryRow &row : taken) set->put(row);
    set->erase(gone);
    return ok(c.interp);
}

int get(const Call &c) {
    if (c.objc != 4) return c.usage();
    std::shared_ptr<EntrySet> set = c.existing(2);
    std::string path;
    if (!set || !c.host(3, path)) return TCL_ERROR;
    EntryRow row;
    return set->find(path, row) ? ok(c.interp, entry_word(row, false)) : ok(c.interp);
}

int set_entry(const Call &c) {
    if (c.objc != 5) return c.usage();
    std::string path;
    std::vector<std::string> fields;
    if (!c.host(3, path) || !c.host_list(4, fields)) return TCL_ERROR;
    std::vector<std::string_view> views(fields.begin(), fields.end());
    EntryView entry;
    if (!read_entry_fields(static_cast<int>(views.size()), views.data(), entry))
        return set_result(c.interp,
                          "bad entry \"" + printable(c.word(4)) +
                              "\": it must be {type size mode uid gid sum ?ctime? ?dev ino? ?from?}",
                          TCL_ERROR);
    entry.path = path;
    entry_set(c.interp, c.name(2)).put(entry);
    return ok(c.interp);
}

int unset(const Call &c) {
    if (c.objc != 4) return c.usage();
    std::shared_ptr<EntrySet> set = c.existing(2);
    std::vector<std::string> paths;
    if (!set || !c.host_list(3, paths)) return TCL_ERROR;
    set->erase(paths);
    return ok(c.interp);
}

int size(const Call &c) {
    if (c.objc != 3) return c.usage();
    std::shared_ptr<EntrySet> set = c.existing(2);
    return set ? ok(c.interp, count_word(set->size())) : TCL_ERROR;
}

int count(const Call &c) {
    if (c.objc != 3 && c.objc != 5) return c.usage();
    std::shared_ptr<EntrySet> set = c.existing(2);
    if (!set) return TCL_ERROR;
    std::optional<EntryType> type;
    if (c.objc == 5 && std::strcmp(c.word(3), "-type") != 0) return c.bad_option(3, "-type");
    if (c.objc == 5 && !c.type(4, type)) return TCL_ERROR;
    return ok(c.interp, count_word(set->count(type)));
}

int exists(const Call &c) {
    if (c.objc != 3) return c.usage();
    return ok(c.interp, Tcl_NewBooleanObj(find_entry_set(c.interp, c.name(2)) != nullptr));
}

int drop(const Call &c) {
    if (c.objc != 3) return c.usage();
    drop_entry_set(c.interp, c.name(2));
    return ok(c.interp);
}

int clear(const Call &c) {
    if (c.objc != 3) return c.usage();
    store_entry_set(c.interp, c.name(2), std::make_shared<EntrySet>());
    return ok(c.interp);
}

int copy(const Call &c) {
    if (c.objc != 4) return c.usage();
    std::shared_ptr<EntrySet> from = c.existing(2);
    if (!from) return TCL_ERROR;
    if (c.name(2) != c.name(3)) store_entry_set(c.interp, c.name(3), std::make_shared<EntrySet>(*from));
    return ok(c.interp);
}

// The set FROM under the name TO, FROM gone: nothing is copied.
int rename(const Call &c) {
    if (c.objc != 4) return c.usage();
    std::shared_ptr<EntrySet> from = c.existing(2);
    if (!from) return TCL_ERROR;
    if (c.name(2) != c.name(3)) {
        store_entry_set(c.interp, c.name(3), from);
        drop_entry_set(c.interp, c.name(2));
    }
    return ok(c.interp);
}

int list(const Call &c) {
    if (c.objc != 3) return c.usage();
    std::shared_ptr<EntrySet> set = c.existing(2);
    if (!set) return TCL_ERROR;
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    set->each([list](const EntryRow &row) { Tcl_ListObjAppendElement(nullptr, list, entry_word(row, true)); });
    return ok(c.interp, list);
}

int paths(const Call &c) {
    if (c.objc % 2 == 0 || c.objc > 7) return c.usage();
    std::shared_ptr<EntrySet> set = c.existing(2);
    if (!set) return TCL_ERROR;
    std::optional<EntryType> type;
    std::optional<std::string> from;
    for (int i = 3; i < c.objc; i += 2) {
        if (std::strcmp(c.word(i), "-type") == 0) {
            if (!c.type(i + 1, type)) return TCL_ERROR;
        } else if (std::strcmp(c.word(i), "-from") == 0) {
            from.emplace();
            if (!c.host(i + 1, *from)) return TCL_ERROR;
        } else {
            return c.bad_option(i, "-type or -from");
        }
    }
    return ok(c.interp, paths_word(set->paths(type, from ? &*from : nullptr)));
}

int compare(const Call &c) {
    if (c.objc < 4) return c.usage();
    std::shared_ptr<EntrySet> a = c.existing(2);
    if (!a) return TCL_ERROR;
    std::shared_ptr<EntrySet> b = c.existing(3);
    if (!b) return TCL_ERROR;
    CompareOptions options;
    std::vector<std::string> want = {"missing", "added", "changed", "meta"};
    static const char *const keys[] = {"missing", "added", "changed", "meta", "same", "oldsums"};
    for (int i = 4; i < c.objc; ++i) {
        std::string option = c.word(i);
        if (option == "-nodirs") {
            options.no_dirs = true;
            continue;
        }
        if (option != "-older" && option != "-skip" && option != "-want")
            return c.bad_option(i, "-older, -nodirs, -skip or -want");
        if (++i == c.objc) return c.usage();
        if (option == "-older") {
            int64_t time = 0;
            if (!read_signed(c.word(i), time))
                return set_result(c.interp,
                                  "bad time \"" + printable(c.word(i)) + "\": it must be nanoseconds since the epoch",
                                  TCL_ERROR);
            options.older = time;
        } else if (option == "-skip") {
            if (!c.host_list(i, options.skip)) return TCL_ERROR;
        } else {
            if (!c.host_list(i, want)) return TCL_ERROR;
            for (const std::string &key : want) {
                if (std::find(std::begin(keys), std::end(keys), key) == std::end(keys))
                    return set_result(c.interp,
                                      "bad key \"" + printable(key) + "\": must be missing, added, changed, meta, same or oldsums",
                                      TCL_ERROR);
            }
        }
    }
    options.want_same = std::find(want.begin(), want.end(), "same") != want.end();
    Comparison found = compare_sets(*a, *b, options);
    const std::vector<std::string> *lists[] = {&found.missing, &found.added, &found.changed,
                                               &found.meta,    &found.same,  &found.older_sums};
    Tcl_Obj *dict = Tcl_NewDictObj();
    for (const std::string &key : want) {
        size_t k = static_cast<size_t>(std::find(std::begin(keys), std::end(keys), key) - std::begin(keys));
        Tcl_DictObjPut(nullptr, dict, Tcl_NewStringObj(key.c_str(), -1), paths_word(*lists[k]));
    }
    return ok(c.interp, dict);
}

int within(const Call &c) {
    if (c.objc != 4) return c.usage();
    std::shared_ptr<EntrySet> set = c.existing(2);
    std::vector<std::string> paths;
    if (!set || !c.host_list(3, paths)) return TCL_ERROR;
    return ok(c.interp, paths_word(set->within(paths)));
}

int merge(const Call &c) {
    if (c.objc != 4) return c.usage();
    std::shared_ptr<EntrySet> from = c.existing(2);
    if (!from) return TCL_ERROR;
    entry_set(c.interp, c.name(3)).merge_from(*from);
    return ok(c.interp);
}

int settags(const Call &c) {
    if (c.objc != 4) return c.usage();
    std::shared_ptr<EntrySet> into = c.existing(2);
    if (!into) return TCL_ERROR;
    std::shared_ptr<EntrySet> from = c.existing(3);
    if (!from) return TCL_ERROR;
    into->tags_from(*from);
    return ok(c.interp);
}

int save(const Call &c) {
    if (c.objc < 4 || c.objc > 6) return c.usage();
    std::shared_ptr<EntrySet> set = c.existing(2);
    std::string file;
    if (!set || !c.host(3, file)) return TCL_ERROR;
    bool private_file = false, append = false;
    for (int i = 4; i < c.objc; ++i) {
        if (std::strcmp(c.word(i), "-private") == 0)
            private_file = true;
        else if (std::strcmp(c.word(i), "-append") == 0)
            append = true;
        else
            return c.bad_option(i, "-private or -append");
    }
    HostError e = append ? append_entry_record(file, *set, private_file)
                         : write_entry_record(file, "", *set, private_file);
    return e ? host_error_result(c.interp, e) : ok(c.interp);
}

int load(const Call &c) {
    if (c.objc != 4) return c.usage();
    std::string file, problem;
    if (!c.host(3, file)) return TCL_ERROR;
    auto fresh = std::make_shared<EntrySet>();
    if (HostError e = read_entry_record(file, *fresh, nullptr, problem)) return host_error_result(c.interp, e);
    if (!problem.empty()) return host_error_result(c.interp, HostError("read entries from", file, 0, problem));
    fresh->shrink();
    store_entry_set(c.interp, c.name(2), fresh);
    return ok(c.interp);
}

int collect(const Call &c) {
    if (c.objc == 3 && c.word(2)[0] == '\0') return ok(c.interp, count_word(stop_collecting(c.interp)));
    if (c.objc != 5)
        return set_result(c.interp,
                          std::string("wrong # args: should be \"") + kCommand + " collect SET TOP TAG\" or \"" +
                              kCommand + " collect {}\"",
                          TCL_ERROR);
    std::string top, tag;
    if (!c.host(3, top) || !c.host(4, tag)) return TCL_ERROR;
    start_collecting(c.interp, c.name(2), top, tag);
    return ok(c.interp);
}

struct Subcommand {
    const char *name;
    const char *words;
    int (*run)(const Call &);
};

const Subcommand kSubcommands[] = {
    {"take", "SET DIR ?-known SET2? ?-identity ID? ?-progress SCRIPT? ?-nosum? ?-knownsums?", take},
    {"refresh", "SET DIR PATHLIST ?-identity ID?", refresh},
    {"get", "SET PATH", get},
    {"set", "SET PATH ENTRY", set_entry},
    {"unset", "SET PATHLIST", unset},
    {"size", "SET", size},
    {"count", "SET ?-type TYPE?", count},
    {"exists", "SET", exists},
    {"drop", "SET", drop},
    {"clear", "SET", clear},
    {"copy", "FROM TO", copy},
    {"rename", "FROM TO", rename},
    {"list", "SET", list},
    {"paths", "SET ?-type TYPE? ?-from TAG?", paths},
    {"compare", "A B ?-older NS? ?-nodirs? ?-skip PATHLIST? ?-want KEYS?", compare},
    {"within", "SET PATHLIST", within},
    {"merge", "FROM INTO", merge},
    {"settags", "INTO FROM", settags},
    {"save", "SET FILE ?-private? ?-append?", save},
    {"load", "SET FILE", load},
    {"collect", "SET TOP TAG", collect},
};

}  // namespace

int entriesObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    if (objc < 2)
        return set_result(interp, std::string("wrong # args: should be \"") + kCommand + " subcommand ?arg ...?\"",
                          TCL_ERROR);
    const char *sub = Tcl_GetString(objv[1]);
    for (const Subcommand &s : kSubcommands)
        if (std::strcmp(sub, s.name) == 0) return s.run(Call{interp, objc, objv, s.name, s.words});
    std::string choices;
    for (size_t i = 0; i < std::size(kSubcommands); ++i)
        choices += std::string(i == 0 ? "" : i + 1 == std::size(kSubcommands) ? " or " : ", ") + kSubcommands[i].name;
    return set_result(interp, "bad subcommand \"" + printable(sub) + "\": must be " + choices, TCL_ERROR);
}

}  // namespace qiv
