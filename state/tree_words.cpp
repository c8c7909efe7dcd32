/*
 * Turns script words into the values a tree walk needs, and its results and failures back into Tcl
 * objects. A command passes its words through read_options, hands a non-empty problem to
 * options_problem, and otherwise finds each value by the index kept in OptionWords, so the same
 * word vector must still be at hand. Parsers report bad input by return value and leave it to the
 * caller to stop. The hashed-file count is the one piece of state kept between calls.
 */
#include "state/tree_words.h"

#include <cerrno>
#include <chrono>
#include <memory>

#include "common/command_result.h"
#include "common/command_words.h"
#include "common/host_words.h"
#include "state/entry_words.h"

namespace qiv {

namespace {

// One count for the whole process: each note_hashed replaces it, nothing is added up.
size_t hashed_files = 0;

}  // namespace

int host_error_result(Tcl_Interp *interp, const HostError &e) {
    Tcl_SetObjResult(interp, script_word(e.quoted()));
    if (e.err() != 0) {
        errno = e.err();  // Tcl_ErrnoId reads errno
        Tcl_SetErrorCode(interp, "POSIX", Tcl_ErrnoId(), Tcl_ErrnoMsg(e.err()), nullptr);
    }
    return TCL_ERROR;
}

bool read_identity(const std::string &word, DirIdentity &identity) {
    int n = 0;
    const char **fields = nullptr;
    if (Tcl_SplitList(nullptr, word.c_str(), &n, &fields) != TCL_OK) return false;
    // Three fields are refused, since a uid must come with its gid; with four, the last two are
    // accepted unread.
    bool ok = (n == 2 || n == 4) && read_decimal(fields[0], identity.first) &&
              read_decimal(fields[1], identity.second);
    Tcl_Free(reinterpret_cast<char *>(fields));
    return ok;
}

std::string bad_identity(const std::string &word) {
    return "bad identity \"" + printable(word) + "\": it must be {dev ino ?uid gid?}";
}

bool OptionWords::has(std::string_view name) const {
    for (const auto &g : given)
        if (g.first == name) return true;
    return false;
}

// 0 is free to mean "none", because a value always follows its option's name and so has index 1 or
// more.
size_t OptionWords::value_at(std::string_view name) const {
    size_t at = 0;
    for (const auto &g : given)
        if (g.first == name) at = g.second;
    return at;
}

std::string read_options(const std::vector<std::string> &words, size_t first,
                         std::initializer_list<OptionName> allowed, OptionWords &out) {
    for (size_t i = first; i < words.size(); ++i) {
        const std::string &word = words[i];
        const OptionName *option = nullptr;
        for (const OptionName &a : allowed)
            if (word == a.name) option = &a;
        if (!option) {
            if (word.empty() || word[0] != '-') return "wrong # args";
            std::string names;
            size_t n = 0;
            for (const OptionName &a : allowed) {
                // With three names allowed, n = 0 puts nothing in front, n = 1 puts ", " and n = 2
                // (the last) puts " or ", giving "A, B or C".
                names += std::string(n == 0 ? "" : n + 1 == allowed.size() ? " or " : ", ") + a.name;
                ++n;
            }
            return "bad option \"" + printable(word) + "\": must be " + names;
        }
        size_t value = 0;
        if (option->valued) {
            if (i + 1 == words.size()) return "wrong # args";
            // Stepping i over the value keeps one that starts with "-" from being read as an
            // option.
            value = ++i;
        }
        if (word == "-identity") {
            DirIdentity id;
            if (!read_identity(words[value], id)) return bad_identity(words[value]);
            out.within = id;
        }
        out.given.emplace_back(word, value);
    }
    return "";
}

int options_problem(Tcl_Interp *interp, const std::string &problem) {
    // The text must match what read_options returns letter for letter, or the script gets it as a
    // plain message.
    if (problem == "wrong # args") return wrong_num_args(interp);
    return set_result(interp, problem, TCL_ERROR);
}

int path_words(Tcl_Interp *interp, const char *path_list, std::vector<std::string> &paths) {
    int count = 0;
    const char **elements = nullptr;
    if (Tcl_SplitList(interp, path_list, &count, &elements) != TCL_OK) return TCL_ERROR;
    int code = host_words(interp, count, elements, paths);
    // The elements lie in the one block Tcl_SplitList allocated, so it is freed only after
    // host_words has read them.
    Tcl_Free(reinterpret_cast<char *>(elements));
    return code;
}

// A Tcl wide integer is signed: 2^64 - 1 would show as -1, so the digits go in as text.
Tcl_Obj *unsigned_word(uint64_t value) {
    return Tcl_NewStringObj(std::to_string(value).c_str(), -1);
}

void append_entry_fields(Tcl_Obj *list, const TreeEntry &e, bool has_ctime, bool has_inode) {
    // New fields go at the end: scripts index the first ones.
    Tcl_Obj *fields[] = {
        Tcl_NewStringObj(type_name(e.type), -1),
        Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(e.size)),
        Tcl_NewStringObj(mode_word(e.mode).c_str(), -1),
        Tcl_NewWideIntObj(e.uid),
        Tcl_NewWideIntObj(e.gid),
        script_word(e.sum),
        has_ctime ? Tcl_NewWideIntObj(e.ctime_ns) : Tcl_NewObj(),
        has_inode ? unsigned_word(e.dev) : Tcl_NewObj(),
        has_inode ? unsigned_word(e.ino) : Tcl_NewObj(),
    };
    for (Tcl_Obj *field : fields) Tcl_ListObjAppendElement(nullptr, list, field);
}

std::function<void(size_t, uint64_t)> progress_calls(Tcl_Interp *interp, const char *script) {
    Tcl_Obj *words = Tcl_NewStringObj(script, -1);
    Tcl_IncrRefCount(words);
    // Held as long as the walk holds the function, whichever copy is last.
    std::shared_ptr<Tcl_Obj> held(words, [](Tcl_Obj *obj) { Tcl_DecrRefCount(obj); });
    // Starting at the present lets the first call report at once. The time is shared, so copies of
    // the function keep one limit: after a report at 0 ms, a call at 100 ms is dropped and one at
    // 250 ms runs.
    auto next = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    return [interp, held, next](size_t count, uint64_t bytes) {
        auto now = std::chrono::steady_clock::now();
        if (now < *next) return;
        *next = now + std::chrono::milliseconds(250);
        // The counts go on a fresh copy; appended to the held words, they would pile up from call
        // to call.
        Tcl_Obj *command = Tcl_DuplicateObj(held.get());
        Tcl_IncrRefCount(command);
        Tcl_ListObjAppendElement(nullptr, command, Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(count)));
        Tcl_ListObjAppendElement(nullptr, command, Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(bytes)));
        Tcl_EvalObjEx(interp, command, TCL_EVAL_GLOBAL);
        Tcl_DecrRefCount(command);
        Tcl_ResetResult(interp);
    };
}

void note_hashed(size_t files) { hashed_files = files; }

size_t last_hashed() { return hashed_files; }

}  // namespace qiv
