// The names in an open directory.
#pragma once

#include <string>
#include <vector>

namespace qiv {

// The names in directory dir, without "." and "..", in no particular
// order. dir stays open and usable. False with errno set.
bool directory_names(int dir, std::vector<std::string> &names);

}  // namespace qiv
