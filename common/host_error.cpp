/*
 * Builds the texts of a host failure from its stored parts; reason() and quoted() both take the
 * cause from why_text(), while message() leaves it out.
 */
#include "common/host_error.h"

#include <cerrno>
#include <cstring>

namespace qiv {

HostError HostError::from_errno(std::string doing, std::string path) {
    return HostError(std::move(doing), std::move(path), errno);
}

std::string HostError::message() const {
    std::string text = "cannot " + doing_;
    if (!path_.empty()) text += " " + path_;
    return text;
}

namespace {

std::string why_text(const std::string &why, int err) {
    // The installer's own text wins over the errno value, and an err of 0 without one gives
    // "unknown reason".
    if (!why.empty()) return why;
    return err ? std::strerror(err) : "unknown reason";
}

}  // namespace

std::string HostError::reason() const {
    std::string text = why_text(why_, err_);
    return path_.empty() ? text : path_ + ": " + text;
}

std::string HostError::quoted() const {
    return "cannot " + doing_ + " \"" + path_ + "\": " + why_text(why_, err_);
}

}  // namespace qiv
