// Relative paths inside an installation directory, walked one directory
// descriptor at a time so that no symbolic link below the top is followed:
// the tree belongs to a user who can plant one at any moment.
#pragma once

#include <string>
#include <vector>

#include "common/unique_fd.h"

namespace qiv {

// Opens name in directory at as a directory, never through a link (O_NOFOLLOW).
UniqueFd open_directory_at(int at, const std::string &name);

// Why rel cannot name an entry inside the tree ("" when it can): it is
// empty or absolute, or has an empty, "." or ".." component.
std::string relative_path_problem(const std::string &rel);

// The components of a relative path that passed relative_path_problem.
std::vector<std::string> path_components(const std::string &rel);

// The directory that holds the last component of rel, reached from top.
struct ParentDir {
    UniqueFd dir;            // open when the walk got there
    std::string last;        // rel's last component
    int err = 0;             // why the walk stopped: ENOENT, ENOTDIR, ELOOP (a link), ...
    std::string stopped_at;  // rel up to the component it stopped at
    bool link = false;       // that component is a symbolic link
    // "a link on the way (a/b)", else the system's reason.
    std::string why() const;
};
ParentDir open_parent(int top, const std::string &rel);

// top + "/" + rel, for messages.
std::string shown_path(const std::string &top, const std::string &rel);

}  // namespace qiv
