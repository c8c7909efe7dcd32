// Crash-safe changes to host files: whole-file replacement through a
// temporary file and rename, checked appends, and the host's lock for the
// account files. Every routine reports failure by its return value (errno
// set) and leaves no temporary file behind.
#pragma once

#include <sys/stat.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace qiv {

// Owns one file descriptor; closes it when it goes out of scope.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept;
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    // Closes now and reports close's own failure (a deferred write error).
    bool close();

private:
    int fd_ = -1;
};

// Holds the host's account-file lock (lckpwdf) while it lives.
class AccountLock {
public:
    AccountLock() = default;
    AccountLock(const AccountLock &) = delete;
    AccountLock &operator=(const AccountLock &) = delete;
    ~AccountLock() { release(); }

    // Waits as lckpwdf does (a few seconds at most); false if not taken.
    bool acquire();
    void release();

private:
    bool held_ = false;
};

// The whole content of a file and its status. An absent file gives false
// with errno ENOENT.
bool read_file(const std::string &path, std::string &content, struct stat &st);

// Replaces path by a file holding the parts of content in order (no joined
// copy of a large file is made), with the mode and owner of like:
// a temporary file in the same directory is written in full, synced, renamed
// over path, and the directory is synced. On failure path is untouched.
bool replace_file(const std::string &path, std::initializer_list<std::string_view> content,
                  const struct stat &like);

// Makes keep a hard link to the file at path (atomically replacing keep), so
// the current content survives a later replace_file(path); where the file
// system has no hard links, keep becomes a synced copy of content instead.
bool keep_copy(const std::string &path, const std::string &keep, const std::string &content,
               const struct stat &like);

// Appends line at the end of path, first ending an unterminated last line;
// creates path with mode 0644 when absent. On failure the file is cut back
// to its previous length (or removed when this call created it).
bool append_line(const std::string &path, const std::string &line);

}  // namespace qiv
