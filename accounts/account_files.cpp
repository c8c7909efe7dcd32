#include "accounts/account_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "accounts/safe_file.h"
#include "common/child_process.h"
#include "common/unique_fd.h"
#include "common/whole_file.h"

namespace qiv {

namespace {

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

bool passwd_line(const char *username, int uid, int gid, const char *dir, const char *shell,
                 std::string &line) {
    MemoryStream out;
    if (!out.file()) return false;
    passwd entry{};
    entry.pw_name = const_cast<char *>(username);
    entry.pw_passwd = const_cast<char *>("*");  // matches no password
    entry.pw_uid = static_cast<uid_t>(uid);
    entry.pw_gid = static_cast<gid_t>(gid);
    entry.pw_gecos = const_cast<char *>("Vantorel");
    entry.pw_dir = const_cast<char *>(dir);
    entry.pw_shell = const_cast<char *>(shell);
    return putpwent(&entry, out.file()) == 0 && out.take(line);
}

// The previous content of an account file; an absent file reads as empty,
// with the mode and owner a new one would get.
HostError read_account_file(const std::string &path, std::string &content, struct stat &st,
                            bool &present) {
    HostError error = read_file(path, content, st);
    present = !error;
    if (present || error.err() != ENOENT) return error;
    content.clear();
    st = {};
    st.st_mode = S_IFREG | 0644;
    return {};
}

// Puts line first in path, the way both builds stage the password file:
// path.add holds the line alone, path.old the previous file, and the live
// file is only ever replaced whole.
HostError prepend_staged(const std::string &path, const std::string &line) {
    std::string previous;
    struct stat st;
    bool present;
    if (HostError e = read_account_file(path, previous, st, present)) return e;
    if (HostError e = replace_file(path + ".add", {line}, st)) return e;
    if (present)
        if (HostError e = keep_copy(path, path + ".old", previous, st)) return e;
    return replace_file(path, {line, previous}, st);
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
HostError add_shadow_entry(const std::string &path, const char *name, const std::string &line) {
    std::string previous;
    struct stat st;
    bool present;
    if (HostError e = read_account_file(path, previous, st, present)) return e;
    if (!present || has_entry(previous, name)) return {};
    return replace_file(path, {line, previous}, st);
}

// Drops the name-service cache daemon's copy of a database, where one is
// installed, so the next lookup anywhere sees the new entry. Its absence or
// failure changes nothing here.
void invalidate_cache(const char *database) {
    for (const char *nscd : {"/usr/sbin/nscd", "/sbin/nscd"}) {
        if (access(nscd, X_OK) != 0) continue;
        UniqueFd null(open("/dev/null", O_RDWR | O_CLOEXEC));
        if (!null) return;
        ChildProcess::start(nscd, {"-i", database}, {null.get(), null.get(), null.get()}).wait();
        return;
    }
}

// Drops from path the lines that match; found says whether any did. An
// absent file holds nothing to drop.
template <typename Match>
HostError drop_lines(const std::string &path, Match match, bool &found) {
    std::string content;
    struct stat st;
    bool present;
    if (HostError e = read_account_file(path, content, st, present)) return e;
    std::string kept;
    kept.reserve(content.size());
    bool dropped = false;
    for (std::string::size_type at = 0; at < content.size();) {
        std::string::size_type end = content.find('\n', at);
        end = end == std::string::npos ? content.size() : end + 1;
        std::string_view line(content.data() + at, end - at);
        if (match(line)) {
            dropped = true;
        } else {
            kept.append(line);
        }
        at = end;
    }
    found = found || dropped;
    if (!dropped) return {};
    return replace_file(path, {kept}, st);
}

auto entry_named(const std::string &name) {
    std::string key = name + ":";
    return [key](std::string_view line) { return line.compare(0, key.size(), key) == 0; };
}

}  // namespace

HostError drop_matching_lines(const std::string &path, const std::function<bool(std::string_view)> &match,
                              bool &found) {
    return drop_lines(path, match, found);
}

HostError remove_user(const AccountFiles &files, const std::string &username, bool &found) {
    found = false;
    // The main entry first: the account stops existing before its shadow
    // entry goes, the reverse of the way it was added.
    if (HostError e = drop_lines(files.passwd, entry_named(username), found)) return e;
    if (HostError e = drop_lines(files.shadow, entry_named(username), found)) return e;
    invalidate_cache("passwd");
    return {};
}

HostError remove_group(const AccountFiles &files, const std::string &groupname, bool &found) {
    found = false;
    if (HostError e = drop_lines(files.group, entry_named(groupname), found)) return e;
    if (HostError e = drop_lines(files.gshadow, entry_named(groupname), found)) return e;
    invalidate_cache("group");
    return {};
}

HostError remove_service(const AccountFiles &files, int portnr, bool &found) {
    found = false;
    std::string ours = service_line(portnr);
    return drop_lines(files.services, [&ours](std::string_view line) { return line == ours; }, found);
}

const AccountFiles &AccountFiles::host() {
    static const AccountFiles files;
    return files;
}

std::string user_line(const char *username, int uid, int gid, const char *dir, const char *shell) {
    std::string line;
    passwd_line(username, uid, gid, dir, shell, line);
    return line;
}

std::string group_line(const char *groupname, int gid) {
    return std::string(groupname) + "::" + std::to_string(gid) + ":\n";
}

bool fits_lookup_buffer(const std::string &line, int which) {
    long size = sysconf(which);
    if (size <= 0) size = 1024;  // glibc's own size when it gives none
    // The line and its NUL, then (for a group) the member list's pointers,
    // aligned: room for an empty list and the alignment.
    return line.size() + 1 + 2 * sizeof(char *) <= static_cast<size_t>(size);
}

HostError make_user(const AccountFiles &files, const char *username, int uid, int gid,
                    const char *dir, const char *shell) {
    std::string line;
    if (!passwd_line(username, uid, gid, dir, shell, line))
        return HostError::from_errno("create passwd entry", "");
    // Locked, no ageing forced: the defaults of the host's own tools.
    long days = static_cast<long>(std::time(nullptr) / 86400);
    if (HostError e = add_shadow_entry(files.shadow, username,
                                       std::string(username) + ":*:" + std::to_string(days) +
                                           ":0:99999:7:::\n"))
        return e;
    if (HostError e = prepend_staged(files.passwd, line)) return e;
    invalidate_cache("passwd");
    return {};
}

HostError make_group(const AccountFiles &files, const char *groupname, int gid, bool group_last) {
    std::string line = group_line(groupname, gid);
    if (HostError e = add_shadow_entry(files.gshadow, groupname, std::string(groupname) + ":*::\n"))
        return e;
    HostError e = group_last ? append_line(files.group, line) : prepend_staged(files.group, line);
    if (e) return e;
    invalidate_cache("group");
    return {};
}

std::string service_line(int portnr) {
    return "qivrendermanager\t" + std::to_string(portnr) + "/tcp\t\t# QIV rendermanager\n";
}

HostError add_service(const AccountFiles &files, int portnr) {
    return append_line(files.services, service_line(portnr));
}

}  // namespace qiv
