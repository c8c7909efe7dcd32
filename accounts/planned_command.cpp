// The account lines an installer run planned, for a run that was stopped
// (or killed) part of the way through adding them:
//
//   ::qiv::planned_there ITEMS   -> the items whose line is in its file as planned
//   ::qiv::remove_planned ITEMS  -> dict: user/group/service -> removed|absent
//   ::qiv::clean_leftovers       -> removes killed runs' temporary copies
//
// An item is {what name id line}: what is user, group or service; line is
// the passwd, group or services line exactly as the run would write it. An
// account is added shadow line first, so a run killed in between leaves a
// shadow or gshadow line alone: it goes with the item when it has the
// installer's locked form and no main line of that name is left. Lines that
// differ from the plan are somebody else's and stay.
#include "accounts/account_commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/account_db.h"
#include "accounts/account_files.h"
#include "accounts/account_lock.h"
#include "accounts/account_names.h"
#include "accounts/file_undo.h"
#include "accounts/leftovers.h"
#include "common/command_result.h"
#include "common/command_words.h"
#include "common/host_words.h"
#include "common/whole_file.h"

namespace qiv {

namespace {

struct Planned {
    std::string what;
    std::string name;
    std::string line;  // without its line end
};

std::string read_items(Tcl_Interp *interp, const char *list, std::vector<Planned> &items) {
    int count = 0;
    const char **elements = nullptr;
    if (Tcl_SplitList(interp, list, &count, &elements) != TCL_OK) return Tcl_GetStringResult(interp);
    std::string problem;
    for (int i = 0; i < count && problem.empty(); ++i) {
        int n = 0;
        const char **fields = nullptr;
        if (Tcl_SplitList(interp, elements[i], &n, &fields) != TCL_OK) {
            problem = Tcl_GetStringResult(interp);
            break;
        }
        std::vector<std::string> w;
        if (n != 4) {
            problem = "bad item \"" + printable(elements[i]) + "\": it must be {what name id line}";
        } else if (host_words(interp, n, const_cast<const char **>(fields), w) != TCL_OK) {
            problem = Tcl_GetStringResult(interp);
        } else if (w[0] != "user" && w[0] != "group" && w[0] != "service") {
            problem = "bad item kind \"" + printable(w[0]) + "\": must be user, group or service";
        } else if (w[0] != "service" && !(problem = name_problem((w[0] + " name").c_str(), w[1])).empty()) {
        } else if (w[3].empty() || w[3].find('\n') != std::string::npos) {
            problem = "bad line for " + w[0] + " " + printable(w[1]) + ": it must be one line";
        } else {
            items.push_back({w[0], w[1], w[3]});
        }
        Tcl_Free(reinterpret_cast<char *>(fields));
    }
    Tcl_Free(reinterpret_cast<char *>(elements));
    return problem;
}

const std::string &main_file(const AccountFiles &files, const Planned &item) {
    if (item.what == "user") return files.passwd;
    if (item.what == "group") return files.group;
    return files.services;
}

bool has_line(const std::string &content, const std::string &line) {
    for (std::string::size_type at = 0; at < content.size();) {
        std::string::size_type end = content.find('\n', at);
        if (end == std::string::npos) end = content.size();
        if (content.compare(at, end - at, line) == 0 && end - at == line.size()) return true;
        at = end + 1;
    }
    return false;
}

bool starts_with(std::string_view line, const std::string &key) { return line.compare(0, key.size(), key) == 0; }

// The locked shadow line make_user writes ("NAME:*:DAYS:0:99999:7:::") and
// the gshadow line make_group writes ("NAME:*::").
bool installers_shadow(std::string_view line, const std::string &name, bool group) {
    while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    std::string head = name + ":*:";
    if (!starts_with(line, head)) return false;
    std::string_view rest = line.substr(head.size());
    if (group) return rest == ":";
    std::string_view tail = ":0:99999:7:::";
    if (rest.size() <= tail.size() || rest.substr(rest.size() - tail.size()) != tail) return false;
    for (char c : rest.substr(0, rest.size() - tail.size()))
        if (c < '0' || c > '9') return false;
    return true;
}

HostError read_or_empty(const std::string &path, std::string &content, struct stat &st, bool &present) {
    HostError e = read_file(path, content, st);
    present = !e;
    if (!e || e.err() != ENOENT) return e;
    content.clear();
    return {};
}

HostError remove_item(const AccountFiles &files, const Planned &item, bool &found) {
    found = false;
    const std::string &file = main_file(files, item);
    auto exact = [&item](std::string_view line) {
        while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        return line == item.line;
    };
    if (HostError e = drop_matching_lines(file, exact, found)) return e;
    if (item.what == "service") return {};
    // The shadow line goes only where no main line of the name is left.
    std::string content;
    struct stat st;
    bool present;
    if (HostError e = read_or_empty(file, content, st, present)) return e;
    for (std::string::size_type at = 0; at < content.size();) {
        if (starts_with(std::string_view(content).substr(at), item.name + ":")) return {};
        at = content.find('\n', at);
        if (at == std::string::npos) break;
        ++at;
    }
    bool group = item.what == "group";
    const std::string &shadow = group ? files.gshadow : files.shadow;
    return drop_matching_lines(
        shadow, [&item, group](std::string_view line) { return installers_shadow(line, item.name, group); }, found);
}

// Whether any line of the items is in its file: the main line as planned,
// or the installer's shadow line of the name.
bool any_there(const AccountFiles &files, const std::vector<Planned> &items) {
    for (const Planned &item : items) {
        std::string content;
        struct stat st;
        bool present;
        if (read_or_empty(main_file(files, item), content, st, present) || has_line(content, item.line))
            return true;
        if (item.what == "service") continue;
        bool group = item.what == "group";
        if (read_or_empty(group ? files.gshadow : files.shadow, content, st, present)) return true;
        for (std::string::size_type at = 0; at < content.size();) {
            std::string::size_type end = content.find('\n', at);
            if (end == std::string::npos) end = content.size();
            if (installers_shadow(std::string_view(content).substr(at, end - at), item.name, group)) return true;
            at = end + 1;
        }
    }
    return false;
}

}  // namespace

int planned_thereCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc != 2) return wrong_num_args(interp);
    std::vector<Planned> items;
    if (std::string problem = read_items(interp, argv[1], items); !problem.empty())
        return set_result(interp, problem, TCL_ERROR);
    const AccountFiles &files = AccountFiles::host();
    Tcl_Obj *result = Tcl_NewListObj(0, nullptr);
    int count = 0;
    const char **elements = nullptr;
    Tcl_SplitList(interp, argv[1], &count, &elements);
    for (size_t i = 0; i < items.size(); ++i) {
        std::string content;
        struct stat st;
        bool present;
        if (read_or_empty(main_file(files, items[i]), content, st, present)) continue;
        if (has_line(content, items[i].line))
            Tcl_ListObjAppendElement(nullptr, result, Tcl_NewStringObj(elements[i], -1));
    }
    Tcl_Free(reinterpret_cast<char *>(elements));
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

int remove_plannedCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc != 2) return wrong_num_args(interp);
    std::vector<Planned> items;
    if (std::string problem = read_items(interp, argv[1], items); !problem.empty())
        return set_result(interp, problem, TCL_ERROR);
    for (const Planned &item : items) {
        int id = -1;
        bool root = (item.what == "user" && user_exists(item.name.c_str(), nullptr, &id) && id == 0) ||
                    (item.what == "group" && group_exists(item.name.c_str(), &id) && id == 0);
        if (root) return set_result(interp, item.what + " " + item.name + " is root's", TCL_ERROR);
    }
    const AccountFiles &files = AccountFiles::host();
    Tcl_Obj *result = Tcl_NewDictObj();
    Tcl_IncrRefCount(result);
    // Nothing of the plan there (a run stopped before it added anything):
    // nothing to lock or write, which a read-only /etc allows too.
    if (!any_there(files, items)) {
        for (const Planned &item : items)
            Tcl_DictObjPut(nullptr, result, Tcl_NewStringObj(item.what.c_str(), -1), Tcl_NewStringObj("absent", -1));
        Tcl_SetObjResult(interp, result);
        Tcl_DecrRefCount(result);
        return TCL_OK;
    }
    AccountLock lock;
    if (!lock.acquire()) {
        Tcl_DecrRefCount(result);
        return set_result(interp, "cannot lock the account files", TCL_ERROR);
    }
    remove_leftovers(files);
    FileUndo undo;
    // The user before its group, the reverse of the order they were added;
    // the services line last: nothing comes after it to fail.
    std::vector<const Planned *> order;
    for (const char *kind : {"user", "group", "service"})
        for (const Planned &item : items)
            if (item.what == kind) order.push_back(&item);
    for (const Planned *item : order) {
        std::vector<std::string> paths{main_file(files, *item)};
        if (item->what == "user") paths.push_back(files.shadow);
        if (item->what == "group") paths.push_back(files.gshadow);
        for (const std::string &path : paths)
            if (HostError e = undo.remember(path)) return set_result(interp, e.quoted(), TCL_ERROR);
    }
    for (const Planned *item : order) {
        bool found = false;
        if (HostError e = remove_item(files, *item, found)) {
            Tcl_DecrRefCount(result);
            std::string message = e.quoted();
            if (HostError u = undo.undo()) message += "; and " + u.quoted() + " to put it back";
            return set_result(interp, message, TCL_ERROR);
        }
        Tcl_DictObjPut(nullptr, result, Tcl_NewStringObj(item->what.c_str(), -1),
                       Tcl_NewStringObj(found ? "removed" : "absent", -1));
    }
    Tcl_SetObjResult(interp, result);
    Tcl_DecrRefCount(result);
    return TCL_OK;
}

int clean_leftoversCmd(ClientData, Tcl_Interp *interp, int argc, const char *[]) {
    if (argc != 1) return wrong_num_args(interp);
    AccountLock lock;
    // Without the lock a running tool's own temporary files could go.
    if (lock.acquire()) remove_leftovers(AccountFiles::host());
    Tcl_ResetResult(interp);
    return TCL_OK;
}

}  // namespace qiv
