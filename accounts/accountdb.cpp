#include "accounts/accountdb.h"

#include "accounts/safefile.h"
#include "shell/commands.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netdb.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

extern char **environ;

namespace qiv {

namespace {

const std::string kPasswdFile = "/etc/passwd";
const std::string kShadowFile = "/etc/shadow";
const std::string kGroupFile = "/etc/group";
const std::string kGShadowFile = "/etc/gshadow";
const std::string kServicesFile = "/etc/services";

[[noreturn]] void read_failure(const std::string &path) { hostFailure("cannot read " + path); }
[[noreturn]] void write_failure(const std::string &path) { hostFailure("cannot write " + path); }

// The lowest id of the range that the enumeration did not show taken and the
// by-id lookup confirms free: one scan of the database instead of one per
// candidate, and the same answer, since a source that does not enumerate is
// still asked by id.
template <typename Entry, typename Id>
int first_free(void (*rewind)(), Entry *(*next)(), void (*close)(), Id Entry::*id,
               bool (*exists)(int)) {
    std::vector<bool> taken(kLastFreeId - kFirstFreeId + 1);
    rewind();
    while (const Entry *entry = next()) {
        unsigned long seen = entry->*id;
        if (seen >= kFirstFreeId && seen <= kLastFreeId) taken[seen - kFirstFreeId] = true;
    }
    close();
    for (int candidate = kFirstFreeId; candidate <= kLastFreeId; ++candidate)
        if (!taken[static_cast<size_t>(candidate - kFirstFreeId)] && !exists(candidate))
            return candidate;
    return -1;
}

// A stdio stream writing into memory, so putpwent can format the line.
class MemoryStream {
public:
    MemoryStream() : file_(open_memstream(&data_, &size_)) {}
    MemoryStream(const MemoryStream &) = delete;
    MemoryStream &operator=(const MemoryStream &) = delete;
    ~MemoryStream() {
        if (file_) std::fclose(file_);
        std::free(data_);
    }
    FILE *file() const { return file_; }
    // Ends the stream and hands out what was written; false on failure.
    bool take(std::string &text) {
        if (!file_) return false;
        bool ok = std::fclose(file_) == 0;
        file_ = nullptr;
        if (ok) text.assign(data_, size_);
        return ok;
    }

private:
    char *data_ = nullptr;
    size_t size_ = 0;
    FILE *file_;
};

bool passwd_line(const char *username, int uid, int gid, const char *dir, std::string &line) {
    MemoryStream out;
    if (!out.file()) return false;
    passwd entry{};
    entry.pw_name = const_cast<char *>(username);
    entry.pw_passwd = const_cast<char *>("*");  // matches no password
    entry.pw_uid = static_cast<uid_t>(uid);
    entry.pw_gid = static_cast<gid_t>(gid);
    entry.pw_gecos = const_cast<char *>("Vantorel");
    entry.pw_dir = const_cast<char *>(dir);
    entry.pw_shell = const_cast<char *>("/bin/csh");
    return putpwent(&entry, out.file()) == 0 && out.take(line);
}

// The previous content of an account file; an absent file reads as empty,
// with the mode and owner a new one would get.
bool read_account_file(const std::string &path, std::string &content, struct stat &st,
                       bool &present) {
    present = read_file(path, content, st);
    if (present) return true;
    if (errno != ENOENT) return false;
    content.clear();
    st = {};
    st.st_mode = S_IFREG | 0644;
    return true;
}

// Puts line first in path, the way both builds stage the password file:
// path.add holds the line alone, path.old the previous file, and the live
// file is only ever replaced whole.
void prepend_staged(const std::string &path, const std::string &line) {
    std::string previous;
    struct stat st;
    bool present;
    if (!read_account_file(path, previous, st, present)) read_failure(path);
    if (!replace_file(path + ".add", {line}, st)) write_failure(path + ".add");
    if (present && !keep_copy(path, path + ".old", previous, st)) write_failure(path + ".old");
    if (!replace_file(path, {line, previous}, st)) write_failure(path);
}

bool has_entry(const std::string &content, const std::string &name) {
    std::string key = name + ":";
    for (std::string::size_type at = 0; at < content.size();) {
        if (content.compare(at, key.size(), key) == 0) return true;
        at = content.find('\n', at);
        if (at == std::string::npos) break;
        ++at;
    }
    return false;
}

// Where the host keeps a shadow file, a new account gets its locked entry
// there as well (first, like the entry itself). It goes in before the main
// entry, and one left by an interrupted run is reused, so no account is ever
// visible without it.
void add_shadow_entry(const std::string &path, const char *name, const std::string &line) {
    std::string previous;
    struct stat st;
    bool present;
    if (!read_account_file(path, previous, st, present)) read_failure(path);
    if (!present || has_entry(previous, name)) return;
    if (!replace_file(path, {line, previous}, st)) write_failure(path);
}

// Drops the name-service cache daemon's copy of a database, where one is
// installed, so the next lookup anywhere sees the new entry. Its absence or
// failure changes nothing here.
void invalidate_cache(const char *database) {
    for (const char *nscd : {"/usr/sbin/nscd", "/sbin/nscd"}) {
        if (access(nscd, X_OK) != 0) continue;
        posix_spawn_file_actions_t actions;
        if (posix_spawn_file_actions_init(&actions) != 0) return;
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        char *const args[] = {const_cast<char *>(nscd), const_cast<char *>("-i"),
                              const_cast<char *>(database), nullptr};
        pid_t pid;
        int spawned = posix_spawn(&pid, nscd, &actions, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned == 0) {
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }
        return;
    }
}

}  // namespace

bool user_exists(const char *xusername, std::string *dir, int *uid, int *gid) {
    const passwd *entry = getpwnam(xusername);
    if (!entry) return false;
    if (dir) *dir = entry->pw_dir ? entry->pw_dir : "";
    if (uid) *uid = static_cast<int>(entry->pw_uid);
    if (gid) *gid = static_cast<int>(entry->pw_gid);
    return true;
}

bool group_exists(const char *groupname, int *gid) {
    const group *entry = getgrnam(groupname);
    if (!entry) return false;
    if (gid) *gid = static_cast<int>(entry->gr_gid);
    return true;
}

bool uid_exists(int uid) { return getpwuid(static_cast<uid_t>(uid)) != nullptr; }

bool gid_exists(int gid) { return getgrgid(static_cast<gid_t>(gid)) != nullptr; }

bool service_exists(int portnr) {
    // No protocol: a registration for any protocol counts.
    return getservbyport(htons(static_cast<uint16_t>(portnr)), nullptr) != nullptr;
}

int find_free_uid() { return first_free(setpwent, getpwent, endpwent, &passwd::pw_uid, uid_exists); }

int find_free_gid() { return first_free(setgrent, getgrent, endgrent, &group::gr_gid, gid_exists); }

void make_user(const char *username, int uid, int gid, const char *dir) {
    std::string line;
    if (!passwd_line(username, uid, gid, dir, line)) hostFailure("cannot create passwd entry");
    // Locked, no ageing forced: the defaults of the host's own tools.
    long days = static_cast<long>(std::time(nullptr) / 86400);
    add_shadow_entry(kShadowFile, username,
                     std::string(username) + ":*:" + std::to_string(days) + ":0:99999:7:::\n");
    prepend_staged(kPasswdFile, line);
    invalidate_cache("passwd");
}

void make_group(const char *groupname, int gid) {
    std::string line = std::string(groupname) + "::" + std::to_string(gid) + ":\n";
    add_shadow_entry(kGShadowFile, groupname, std::string(groupname) + ":*::\n");
    if constexpr (kLegacyBuild) {
        // The legacy build appends, after any NIS entry, and stages nothing.
        if (!append_line(kGroupFile, line)) write_failure(kGroupFile);
    } else {
        prepend_staged(kGroupFile, line);
    }
    invalidate_cache("group");
}

void add_service(int portnr) {
    std::string line = "qivrendermanager\t" + std::to_string(portnr) + "/tcp\t\t# QIV rendermanager\n";
    if (!append_line(kServicesFile, line)) write_failure(kServicesFile);
}

}  // namespace qiv
