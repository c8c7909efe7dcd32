// What a host routine reports when the host refused it: what it was doing,
// the path it was working on and the system's reason. Host routines return
// one; only a command procedure decides what the script sees of it.
#pragma once

#include <string>

namespace qiv {

class [[nodiscard]] HostError {
public:
    HostError() = default;  // no failure
    // doing: what failed, as in "cannot DOING PATH" ("write", "read", ...).
    HostError(std::string doing, std::string path, int err)
        : doing_(std::move(doing)), path_(std::move(path)), err_(err) {}
    // A reason of the installer's own instead of the system's.
    HostError(std::string doing, std::string path, int err, std::string why)
        : doing_(std::move(doing)), path_(std::move(path)), err_(err), why_(std::move(why)) {}
    // Captures errno at the point of failure.
    static HostError from_errno(std::string doing, std::string path);

    explicit operator bool() const { return !doing_.empty(); }
    const std::string &path() const { return path_; }
    int err() const { return err_; }

    // "cannot write /etc/services": the line that goes to standard output.
    std::string message() const;
    // "/etc/services: No space left on device": the system's reason.
    std::string reason() const;
    // 'cannot create directory "/opt/q": Permission denied': one line that
    // says it all, for a script's result.
    std::string quoted() const;

private:
    std::string doing_;
    std::string path_;
    int err_ = 0;
    std::string why_;
};

}  // namespace qiv
