// Which user and group names the installer writes: the host's own tools'
// documented rule, so that every name it writes reads back as itself.
#pragma once

#include <string>

namespace qiv {

// Longest user or group name the host's useradd and groupadd accept.
constexpr size_t kMaxNameLength = 32;

// "" when name is one useradd and groupadd accept by their documented rule:
// 1 to 32 letters, digits, "_" and "-", not starting with "-", perhaps
// ending with "$", and not all digits. Else why not, starting with
// 'bad WHAT "NAME"' (what: "user name", "group name").
std::string name_problem(const char *what, const std::string &name);

}  // namespace qiv
