#include "accounts/target_path.h"

#include "accounts/account_db.h"
#include "common/path_parts.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

namespace qiv {

namespace {

// Below these, new directories are the admin's to make; the directories
// themselves are the system's.
const char *const kOpenBelow[] = {"/opt", "/srv", "/tmp", "/home", "/mnt", "/media",
                                  "/usr/local", "/var/opt", "/var/tmp"};
// These and everything below them are the system's.
const char *const kSystemTrees[] = {
    "/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32", "/proc", "/root",
    "/run", "/sbin", "/sys", "/usr", "/var", "/usr/local/bin", "/usr/local/etc",
    "/usr/local/games", "/usr/local/include", "/usr/local/lib", "/usr/local/libexec",
    "/usr/local/man", "/usr/local/sbin", "/usr/local/share", "/usr/local/src"};

constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path's links

bool is_under(const std::string &path, const std::string &top) {
    return path.size() > top.size() && path.compare(0, top.size(), top) == 0 &&
           (top == "/" || path[top.size()] == '/');
}

std::string join(const std::string &dir, const std::string &name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

std::string user_name(uid_t uid) {
    std::string name = user_name_of(uid);
    return name.empty() ? "user " + std::to_string(uid) : name;
}

// The home directory as written; "" for none worth guarding. Compared as
// written: resolving every home would cost a look at the disk per account,
// and a host may have tens of thousands.
std::string home_of(const std::string &dir) {
    std::string home = dir;
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (home.empty() || home[0] != '/' || home == "/") return "";
    return home;
}

// Why target may not be used because of another account's home, or "".
std::string home_problem(const std::string &target, const std::string &product_user,
                         const std::vector<UserEntry> &users) {
    for (const UserEntry &user : users) {
        if (user.uid == 0 || user.name == product_user) continue;
        std::string home = home_of(user.home);
        if (home.empty()) continue;
        if (target == home) return "it is the home directory of " + user.name;
        if (is_under(target, home)) return "it is inside the home directory of " + user.name;
        if (is_under(home, target)) return "it holds the home directory of " + user.name;
    }
    return "";
}

}  // namespace

std::string system_directory_problem(const std::string &path) {
    if (path == "/") return "it is the root directory";
    for (const char *top : kSystemTrees)
        if (path == top) return "it is the system directory " + path;
    for (const char *top : kOpenBelow)
        if (path == top) return "it is the system directory " + path;
    // Most specific first: /usr/local/bin is closed although /usr/local is open.
    for (const char *top : kSystemTrees)
        if (std::string(top).rfind("/usr/local/", 0) == 0 && is_under(path, top))
            return std::string("it is inside the system directory ") + top;
    for (const char *top : kOpenBelow)
        if (is_under(path, top)) return "";
    for (const char *top : kSystemTrees)
        if (is_under(path, top)) return std::string("it is inside the system directory ") + top;
    return "";
}

HostError resolve_target(const std::string &dir, const std::string &product_user,
                         long product_uid, TargetPath &target, const std::vector<UserEntry> *users) {
    auto refuse = [&dir](const std::string &why) { return HostError("use directory", dir, 0, why); };
    if (dir.empty() || dir[0] != '/') return refuse("it is not an absolute path");
    if (dir.size() >= PATH_MAX) return refuse("it is longer than " + std::to_string(PATH_MAX - 1) + " bytes");

    std::vector<std::string> names = path_names(dir);
    std::deque<std::string> todo(names.begin(), names.end());
    std::string path = "/";
    bool exists = true;
    // Who owns what on the way is said last: that the path is a system
    // directory or someone's home tells the admin more.
    std::string owner_problem;
    int links = 0;
    auto trusted_owner = [product_uid](uid_t uid) {
        return uid == 0 || (product_uid >= 0 && uid == static_cast<uid_t>(product_uid));
    };
    while (!todo.empty()) {
        std::string part = todo.front();
        todo.pop_front();
        if (part.size() > NAME_MAX)
            return refuse("a component is longer than " + std::to_string(NAME_MAX) + " bytes");
        if (part == ".") continue;
        if (part == "..") {
            path = std::string(parent_part(path));
            continue;
        }
        std::string next = join(path, part);
        if (!exists) {
            path = next;
            continue;
        }
        struct stat st;
        if (lstat(next.c_str(), &st) != 0) {
            if (errno != ENOENT) return HostError::from_errno("use directory", dir);
            exists = false;  // the rest is made new
            path = next;
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            struct stat to;
            bool resolves = stat(next.c_str(), &to) == 0;
            if (st.st_uid != 0 && !(resolves && to.st_uid == st.st_uid))
                return refuse("the symbolic link " + next + " belongs to " + user_name(st.st_uid) +
                              ", not to root or to the owner of what it points to");
            if (++links > kMaxLinks) return refuse("it passes through too many symbolic links");
            std::string to_path(PATH_MAX, '\0');
            ssize_t n = readlink(next.c_str(), &to_path[0], to_path.size());
            if (n < 0) return HostError::from_errno("use directory", dir);
            to_path.resize(static_cast<size_t>(n));
            if (!to_path.empty() && to_path[0] == '/') path = "/";
            std::vector<std::string> link_names = path_names(to_path);
            todo.insert(todo.begin(), link_names.begin(), link_names.end());
            continue;
        }
        if (!S_ISDIR(st.st_mode)) return refuse(next + " is not a directory");
        bool last = todo.empty();
        if (!last) {
            // A directory on the way: whoever may change it may swap what
            // comes after it.
            if (owner_problem.empty() && !trusted_owner(st.st_uid))
                owner_problem = "the directory " + next + " on the way belongs to " + user_name(st.st_uid);
            if (owner_problem.empty() && (st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX))
                owner_problem = "the directory " + next + " on the way is writable by everyone";
            // So is one a group other than root's may write: its members
            // could swap what comes after it too.
            if (owner_problem.empty() && (st.st_mode & S_IWGRP) && st.st_gid != 0 && !(st.st_mode & S_ISVTX))
                owner_problem = "the directory " + next + " on the way is writable by group " +
                                group_name_of(static_cast<long>(st.st_gid));
        } else if (owner_problem.empty() && !trusted_owner(st.st_uid)) {
            owner_problem = "it belongs to " + user_name(st.st_uid);
        }
        path = next;
    }
    if (std::string why = system_directory_problem(path); !why.empty()) return refuse(why);
    std::vector<UserEntry> listed;
    if (!users) {
        listed = list_users();
        users = &listed;
    }
    if (std::string why = home_problem(path, product_user, *users); !why.empty()) return refuse(why);
    if (!owner_problem.empty()) return refuse(owner_problem);
    target.path = path;
    target.exists = exists;
    return {};
}

}  // namespace qiv
