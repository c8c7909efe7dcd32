#include "accounts/accountdb.h"
#include "accounts/accounts.h"
#include "accounts/safefile.h"
#include "shell/commands.h"
#include "shell/numbers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace qiv {

namespace {

constexpr mode_t kDirectoryMode = 0755;
const std::string kFreeIdRange =
    " from " + std::to_string(kFirstFreeId) + " to " + std::to_string(kLastFreeId);

bool is_control(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

// Why a text cannot be a field of an account line, or "" when it can:
// ":" and control characters (a line break above all) would break the line
// format. Quoting the text is skipped when it holds control characters.
std::string field_problem(const char *what, const char *text) {
    if (!*text) return std::string("bad ") + what + ": it is empty";
    for (const char *c = text; *c; ++c)
        if (is_control(*c)) return std::string("bad ") + what + ": it contains a control character";
    if (std::strchr(text, ':'))
        return std::string("bad ") + what + " \"" + text + "\": it contains \":\"";
    return "";
}

// A leading "+" or "-" would make the entry a NIS inclusion or exclusion.
std::string name_problem(const char *what, const char *name) {
    std::string problem = field_problem(what, name);
    if (problem.empty() && (name[0] == '+' || name[0] == '-'))
        problem = std::string("bad ") + what + " \"" + name + "\": it starts with \"" + name[0] +
                  "\", which marks a NIS entry";
    return problem;
}

// Everything that would make install change the host wrongly is refused
// before anything is touched.
std::string check_words(const char *username, const char *groupname, const char *dir,
                        const char *portword, int32_t portnr) {
    std::string problem = name_problem("user name", username);
    if (problem.empty()) problem = name_problem("group name", groupname);
    if (problem.empty()) problem = field_problem("directory", dir);
    if (problem.empty() && (portnr < 1 || portnr > 65535))
        problem = std::string("bad port \"") + portword + "\": it must be a number from 1 to 65535";
    return problem;
}

bool is_directory(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string failure(const char *doing, const char *dir, int err) {
    return std::string("cannot ") + doing + " \"" + dir + "\": " + std::strerror(err);
}

// Creates dir with its missing parents, then gives dir itself (never what a
// symbolic link in its place points to) the mode and owners.
bool make_directory(const char *dir, int uid, int gid, std::string &error) {
    std::string path = dir;
    // A trailing slash would make the final open follow a link.
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    for (std::string::size_type at = path.find('/', 1); at != std::string::npos;
         at = path.find('/', at + 1)) {
        if (path[at - 1] == '/') continue;  // "//" names no new component
        std::string parent = path.substr(0, at);
        if (mkdir(parent.c_str(), kDirectoryMode) == 0 || errno == EEXIST) continue;
        int err = errno;
        if (!is_directory(parent)) {
            error = failure("create directory", dir, err);
            return false;
        }
    }
    if (mkdir(path.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
        error = failure("create directory", dir, errno);
        return false;
    }
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        int err = errno;
        struct stat st;  // a link gives ELOOP, or ENOTDIR as O_DIRECTORY is checked first
        if ((err == ELOOP || err == ENOTDIR) && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            error = std::string("cannot use directory \"") + dir + "\": it is a symbolic link";
        else
            error = failure(err == ENOTDIR ? "create directory" : "open directory", dir, err);
        return false;
    }
    if (fchmod(fd.get(), kDirectoryMode) != 0) {
        error = failure("set the mode of directory", dir, errno);
        return false;
    }
    if (fchown(fd.get(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0) {
        error = failure("set the owner of directory", dir, errno);
        return false;
    }
    return true;
}

// Provisions group, user, service entry and directory. Returns false with a
// reason when it refuses (no free id: nothing changed) or when the directory
// step fails (the account and service steps stay done). A host file that
// cannot be written ends the process (see make_user).
bool install(const char *username, const char *groupname, const char *dir, int portnr,
             std::string &error) {
    // The host's lock is held from the first lookup to the last write, so
    // no other account tool changes the files between the lookups, the id
    // choice and the writes. A read-only /etc cannot be locked: that only
    // matters when something must be added.
    AccountLock lock;
    bool locked = lock.acquire();
    int gid = -1;
    int uid = -1;
    bool have_group = group_exists(groupname, &gid);
    bool have_user = user_exists(username, nullptr, &uid);
    if ((!have_group || !have_user) && !locked) hostFailure("cannot lock the account files");
    // Both searches before any change, so a refusal leaves nothing half done.
    if (!have_group && (gid = find_free_gid()) < 0) {
        error = "no free group id" + kFreeIdRange;
        return false;
    }
    if (!have_user && (uid = find_free_uid()) < 0) {
        error = "no free user id" + kFreeIdRange;
        return false;
    }
    if (!have_group) {
        printLine("creating group");
        make_group(groupname, gid);
    }
    if (!have_user) {
        printLine("creating user");
        make_user(username, uid, gid, dir);
    }
    if (!service_exists(portnr)) add_service(portnr);
    lock.release();
    return make_directory(dir, uid, gid, error);
}

}  // namespace

int installCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    if (argc != 5) return wrongNumArgs(interp);
    int32_t portnr = read_decimal(argv[4]);
    std::string problem = check_words(argv[1], argv[2], argv[3], argv[4], portnr);
    if (problem.empty() && install(argv[1], argv[2], argv[3], portnr, problem)) return TCL_OK;
    Tcl_SetObjResult(interp, Tcl_NewStringObj(problem.data(), static_cast<int>(problem.size())));
    return TCL_ERROR;
}

}  // namespace qiv
