/*
 * Cuts paths at slashes without touching the file system. parent_part() and last_part() return
 * views into the caller's text, which must outlive them, while directory_of(), split_path() and
 * path_names() return strings of their own.
 */
#include "common/path_parts.h"

#include <utility>

namespace qiv {

std::string_view parent_part(std::string_view path) {
    std::string_view::size_type slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    // A slash at 0 is kept, because cutting it off would turn the root into an empty parent, which
    // directory_of() reads as ".".
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::string_view last_part(std::string_view path) {
    std::string_view::size_type slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string directory_of(std::string_view path) {
    std::string_view parent = parent_part(path);
    return parent.empty() ? "." : std::string(parent);
}

std::vector<std::string> split_path(std::string_view path) {
    std::vector<std::string> parts;
    for (std::string_view::size_type at = 0;;) {
        std::string_view::size_type slash = path.find('/', at);
        parts.emplace_back(path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at));
        if (slash == std::string_view::npos) return parts;
        // After a final slash, at equals the length and the next round adds an empty part: "a/"
        // gives "a" and "", and an empty path gives one empty part.
        at = slash + 1;
    }
}

std::vector<std::string> path_names(std::string_view path) {
    std::vector<std::string> names = split_path(path);
    std::vector<std::string> kept;
    kept.reserve(names.size());
    for (std::string &name : names)
        if (!name.empty()) kept.push_back(std::move(name));
    return kept;
}

bool has_part(std::string_view path, std::string_view part) {
    size_t at = 0;
    for (;;) {
        size_t slash = path.find('/', at);
        // Compares whole parts, so "a..b" does not count as having "..".
        if (path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at) == part)
            return true;
        if (slash == std::string_view::npos) return false;
        at = slash + 1;
    }
}

}  // namespace qiv
