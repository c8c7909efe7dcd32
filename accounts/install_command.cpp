#include "accounts/account_commands.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "accounts/account_db.h"
#include "accounts/account_files.h"
#include "accounts/account_lock.h"
#include "accounts/account_names.h"
#include "accounts/file_undo.h"
#include "accounts/install_directory.h"
#include "accounts/leftovers.h"
#include "accounts/target_path.h"
#include "common/build_flavour.h"
#include "common/command_result.h"
#include "common/decimal.h"
#include "common/host_words.h"
#include "common/output.h"

namespace qiv {

namespace {

const std::string kFreeIdRange =
    " from " + std::to_string(kFirstFreeId) + " to " + std::to_string(kLastFreeId);

// The words of install as the host's bytes.
struct InstallWords {
    std::string user;
    std::string group;
    std::string dir;
    int32_t port = 0;
};

bool is_control(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

// Why a directory cannot be the home field of user's passwd line, or "":
// ":" and control characters (a line break above all) would break the
// format, and too long a line would break lookups.
std::string directory_problem(const std::string &dir, const std::string &user) {
    if (dir.empty()) return "bad directory: it is empty";
    for (char c : dir)
        if (is_control(c)) return "bad directory: it contains a control character";
    if (dir.find(':') != std::string::npos) return "bad directory \"" + dir + "\": it contains \":\"";
    if (dir[0] != '/') return "bad directory \"" + dir + "\": it is not an absolute path";
    // The longest ids the new lines can hold: a line that fits with them fits.
    if (!fits_lookup_buffer(user_line(user.c_str(), kLastFreeId, kLastFreeId, dir.c_str()),
                            _SC_GETPW_R_SIZE_MAX))
        return "bad directory \"" + dir.substr(0, 64) +
               "...\": it is so long that the passwd line would break lookups of every account";
    return "";
}

// Everything in the words that would make install change the host wrongly,
// checked before anything is looked at.
std::string check_words(const char *argv[], InstallWords &words) {
    const char *what[] = {"user name", "group name", "directory"};
    std::string *into[] = {&words.user, &words.group, &words.dir};
    for (int i = 0; i < 3; ++i) {
        std::string problem;
        if (!to_host_bytes(argv[i + 1], *into[i], problem))
            return std::string("bad ") + what[i] + ": " + problem;
    }
    std::string problem = name_problem("user name", words.user);
    if (problem.empty()) problem = name_problem("group name", words.group);
    if (problem.empty()) problem = directory_problem(words.dir, words.user);
    words.port = read_decimal(argv[4]);
    if (problem.empty() && (words.port < 1 || words.port > 65535))
        problem = std::string("bad port \"") + argv[4] + "\": it must be a number from 1 to 65535";
    return problem;
}

// A file that could not be written: every account file goes back as it was
// (what could not be put back is said too), and the process ends.
[[noreturn]] void fail_and_undo(const HostError &error, FileUndo &undo) {
    if (HostError e = undo.undo())
        std::fprintf(stderr, "qivinstall: could not put back %s: %s\n", e.path().c_str(), e.reason().c_str());
    host_failure(error);
}

// Provisions group, user, service entry and directory. Returns false with a
// reason when it refuses (nothing changed) or when the directory cannot be
// made (the account files are put back). A host file that cannot be
// written ends the process, with the account files put back first.
bool install(const InstallWords &w, std::string &error) {
    const AccountFiles &files = AccountFiles::host();
    // The host's lock is held from the first lookup to the last write, so
    // no other account tool changes the files between the lookups, the id
    // choice, the writes and, on a failure, the undo. A read-only /etc
    // cannot be locked: that only matters when something must be added.
    AccountLock lock;
    bool locked = lock.acquire();
    int gid = -1;
    int uid = -1;
    bool have_group = group_exists(w.group.c_str(), &gid);
    bool have_user = user_exists(w.user.c_str(), nullptr, &uid);
    bool have_service = service_exists(w.port);

    // Every check before any change, so a refusal leaves nothing half done.
    TargetPath target;
    if (HostError e = resolve_target(w.dir, w.user, have_user ? uid : -1, target)) {
        error = e.quoted();
        return false;
    }
    if ((!have_group || !have_user) && !locked) host_failure("cannot lock the account files");
    if (!have_group && (gid = find_free_gid()) < 0) {
        error = "no free group id" + kFreeIdRange;
        return false;
    }
    if (!have_user && (uid = find_free_uid()) < 0) {
        error = "no free user id" + kFreeIdRange;
        return false;
    }

    if (locked) remove_leftovers(files);
    FileUndo undo;
    auto remember = [&undo](std::initializer_list<std::string> paths) {
        for (const std::string &path : paths)
            if (HostError e = undo.remember(path)) host_failure(e);
    };
    if (!have_group) remember({files.gshadow, files.group + ".add", files.group + ".old", files.group});
    if (!have_user) remember({files.shadow, files.passwd + ".add", files.passwd + ".old", files.passwd});
    if (!have_service)
        if (HostError e = undo.remember_append(files.services, service_line(w.port))) host_failure(e);

    if (!have_group) {
        print_line("creating group");
        if (HostError e = make_group(files, w.group.c_str(), gid, kLegacyBuild)) fail_and_undo(e, undo);
    }
    if (!have_user) {
        print_line("creating user");
        if (HostError e = make_user(files, w.user.c_str(), uid, gid, w.dir.c_str())) fail_and_undo(e, undo);
    }
    if (!have_service)
        if (HostError e = add_service(files, w.port)) fail_and_undo(e, undo);
    if (HostError e = make_directory(target.path, w.dir, uid, gid)) {
        error = e.quoted();
        if (HostError u = undo.undo()) fail_and_undo(u, undo);
        return false;
    }
    return true;
}

}  // namespace

int installCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc != 5) return wrong_num_args(interp);
    InstallWords words;
    std::string problem = check_words(argv, words);
    if (problem.empty() && install(words, problem)) return TCL_OK;
    // Host bytes back into a script word: a message may quote a path.
    Tcl_SetObjResult(interp, script_word(problem));
    return TCL_ERROR;
}

}  // namespace qiv
