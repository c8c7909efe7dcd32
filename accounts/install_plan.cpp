#include "accounts/install_plan.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "accounts/account_db.h"
#include "accounts/account_files.h"
#include "accounts/account_names.h"
#include "accounts/file_undo.h"
#include "accounts/install_directory.h"
#include "accounts/leftovers.h"
#include "common/build_flavour.h"
#include "common/decimal.h"
#include "common/host_words.h"
#include "common/output.h"

namespace qiv {

namespace {

const std::string kFreeIdRange =
    " from " + std::to_string(kFirstFreeId) + " to " + std::to_string(kLastFreeId);
constexpr long kLargestId = 2147483646;  // below (uid_t)-1 and any signed trouble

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

// A file that could not be written: every account file goes back as it was
// (what could not be put back is said too); then the process ends, or the
// reason is handed to the caller.
bool fail_and_undo(const HostError &error, FileUndo &undo, bool fatal, std::string &reason) {
    HostError u = undo.undo();
    if (u) std::fprintf(stderr, "qivinstall: could not put back %s: %s\n", u.path().c_str(), u.reason().c_str());
    if (fatal) host_failure(error);
    reason = error.quoted();
    if (u) reason += "; and " + u.quoted() + " to put it back";
    return false;
}

// Keeping a copy of an account file is the first step of writing it: a
// failure there is one to write it.
HostError as_write(const HostError &e) {
    return e.err() != 0 ? HostError("write", e.path(), e.err()) : e;
}

// The id a new account gets, or why not: the one asked for when it is free,
// else the lowest free one.
template <typename Lowest>
std::string new_id(const char *kind, long asked, bool (*taken)(int), Lowest lowest, int &id) {
    if (asked >= 0) {
        if (taken(static_cast<int>(asked))) return std::string(kind) + " " + std::to_string(asked) + " is taken";
        id = static_cast<int>(asked);
        return "";
    }
    if ((id = lowest()) < 0) return std::string("no free ") + (kind[0] == 'u' ? "user" : "group") + " id" + kFreeIdRange;
    return "";
}

}  // namespace

std::string read_request(const char *user, const char *group, const char *dir, const char *port,
                         InstallRequest &request) {
    const char *words[] = {user, group, dir};
    const char *what[] = {"user name", "group name", "directory"};
    std::string *into[] = {&request.user, &request.group, &request.dir};
    for (int i = 0; i < 3; ++i) {
        std::string problem;
        if (!to_host_bytes(words[i], *into[i], problem)) return std::string("bad ") + what[i] + ": " + problem;
    }
    std::string problem = name_problem("user name", request.user);
    if (problem.empty()) problem = name_problem("group name", request.group);
    if (problem.empty()) problem = directory_problem(request.dir, request.user);
    // A NUL (in a script word, the two bytes C0 80) would cut the number
    // short where the host reads it: refused, like in every other word.
    std::string port_bytes;
    if (problem.empty() && !to_host_bytes(port, port_bytes, problem)) return "bad port: " + problem;
    request.port = read_decimal(port);
    if (problem.empty() && (request.port < 1 || request.port > 65535))
        problem = std::string("bad port \"") + printable(port) + "\": it must be a number from 1 to 65535";
    return problem;
}

std::string read_id(const char *what, const char *word, long &id) {
    id = -1;
    if (!*word) return "";
    char *end = nullptr;
    errno = 0;
    long value = std::strtol(word, &end, 10);
    if (errno || *end || end == word || value < 1 || value > kLargestId)
        return std::string("bad ") + what + " \"" + printable(word) + "\": it must be a number from 1 to " +
               std::to_string(kLargestId);
    id = value;
    return "";
}

std::string read_shell(const char *word, std::string &shell, const char *shells_file) {
    shell = kProductShell;
    if (!*word) return "";
    std::string bytes, problem;
    if (!to_host_bytes(word, bytes, problem)) return "bad shell: " + problem;
    for (char c : bytes)
        if (is_control(c)) return "bad shell \"" + printable(word) + "\": it contains a control character";
    if (bytes.find(':') != std::string::npos) return "bad shell \"" + bytes + "\": it contains \":\"";
    if (bytes[0] != '/') return "bad shell \"" + bytes + "\": it is not an absolute path";
    std::FILE *f = std::fopen(shells_file, "r");
    if (!f) return "bad shell \"" + bytes + "\": " + std::string(shells_file) + " cannot be read";
    bool listed = false;
    char buf[4096];
    while (!listed && std::fgets(buf, sizeof buf, f)) {
        std::string line(buf);
        while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        listed = line == bytes;
    }
    std::fclose(f);
    if (!listed) return "bad shell \"" + bytes + "\": it is not listed in " + std::string(shells_file);
    shell = bytes;
    return "";
}

std::string make_plan(const InstallRequest &r, InstallPlan &plan) {
    plan = InstallPlan();
    plan.add_group = !group_exists(r.group.c_str(), &plan.gid);
    plan.add_user = !user_exists(r.user.c_str(), nullptr, &plan.uid);
    plan.add_service = !service_exists(r.port);

    // Ids asked for must be what the accounts have, or free for new ones.
    if (!plan.add_group && r.gid >= 0 && plan.gid != r.gid)
        return "group " + r.group + " exists with gid " + std::to_string(plan.gid) + ", not " + std::to_string(r.gid);
    if (!plan.add_user && r.uid >= 0 && plan.uid != r.uid)
        return "user " + r.user + " exists with uid " + std::to_string(plan.uid) + ", not " + std::to_string(r.uid);
    // One pass over the users serves the home check and the free uid.
    std::vector<UserEntry> users = list_users();
    if (HostError e = resolve_target(r.dir, r.user, plan.add_user ? -1 : plan.uid, plan.target, &users))
        return e.quoted();
    if (plan.add_group) {
        std::string problem = new_id("gid", r.gid, gid_exists, [] { return find_free_gid(); }, plan.gid);
        if (!problem.empty())
            return r.gid >= 0 ? problem + " by group " + group_name_of(r.gid) : problem;
    }
    if (plan.add_user) {
        std::string problem = new_id("uid", r.uid, uid_exists, [&users] { return find_free_uid(users); }, plan.uid);
        if (!problem.empty())
            return r.uid >= 0 ? problem + " by user " + user_name_of(r.uid) : problem;
    }
    return "";
}

bool carry_out(const InstallRequest &r, const InstallPlan &plan, bool announce, bool fatal,
               std::string &error) {
    const AccountFiles &files = AccountFiles::host();
    remove_leftovers(files);
    FileUndo undo;
    HostError kept;
    auto remember = [&undo, &kept](std::initializer_list<std::string> paths) {
        for (const std::string &path : paths)
            if (!kept) kept = undo.remember(path);
    };
    if (plan.add_group) remember({files.gshadow, files.group + ".add", files.group + ".old", files.group});
    if (plan.add_user) remember({files.shadow, files.passwd + ".add", files.passwd + ".old", files.passwd});
    if (!kept && plan.add_service) kept = undo.remember_append(files.services, service_line(r.port));
    if (kept) return fail_and_undo(as_write(kept), undo, fatal, error);

    if (plan.add_group) {
        if (announce) print_line("creating group");
        if (HostError e = make_group(files, r.group.c_str(), plan.gid, legacy_build()))
            return fail_and_undo(e, undo, fatal, error);
    }
    if (plan.add_user) {
        if (announce) print_line("creating user");
        if (HostError e = make_user(files, r.user.c_str(), plan.uid, plan.gid, r.dir.c_str(), r.shell.c_str()))
            return fail_and_undo(e, undo, fatal, error);
    }
    if (plan.add_service)
        if (HostError e = add_service(files, r.port)) return fail_and_undo(e, undo, fatal, error);
    if (HostError e = make_directory(plan.target.path, r.dir, plan.uid, plan.gid, !plan.target.exists)) {
        // Not a host file: the caller decides what the script sees.
        error = e.quoted();
        if (HostError u = undo.undo()) {
            if (fatal) host_failure(u);
            error += "; and " + u.quoted() + " to put it back";
        }
        return false;
    }
    return true;
}

}  // namespace qiv
