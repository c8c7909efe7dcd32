// The names in an open directory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qiv {

// The names in directory dir, without "." and "..", in no particular
// order. dir stays open and usable. False with errno set.
bool directory_names(int dir, std::vector<std::string> &names);

// Each entry of directory dir but "." and "..", as the listing gives it:
// its name, inode number and type (a DT_ value, maybe DT_UNKNOWN). dir
// stays open and usable. False with errno set.
bool each_directory_entry(int dir, const std::function<void(const char *name, uint64_t ino, unsigned char type)> &visit);

}  // namespace qiv
