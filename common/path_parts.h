// A path's parts as the host splits it at slashes: the directory that holds
// it, its last name, the names on the way. Pure text: nothing is looked up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qiv {

// What comes before the last slash: "/" when that slash is the first
// character, "" when there is none ("/a/b" "/a", "/a" "/", "a/b" "a", "b" "").
std::string_view parent_part(std::string_view path);

// What comes after the last slash; the whole path when there is none.
std::string_view last_part(std::string_view path);

// The directory to open to reach path's last part: its parent part, or "."
// for a bare name.
std::string directory_of(std::string_view path);

// Every part between slashes in order, empty ones included: "/a//b/" gives
// "", "a", "", "b", "" (for a check that refuses them).
std::vector<std::string> split_path(std::string_view path);

// The names between slashes in order, without the empty parts that a
// leading, trailing or doubled slash makes.
std::vector<std::string> path_names(std::string_view path);

// Whether one of the parts between slashes is part ("a/../b" has "..").
bool has_part(std::string_view path, std::string_view part);

}  // namespace qiv
