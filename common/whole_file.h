// Reading a file whole: the one loop that sizes the buffer from the file's
// status, survives interruptions and a file that grows meanwhile, and stops
// at a limit; and the read of a file by its path.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/host_error.h"

namespace qiv {

// Reads fd from its position to its end into bytes. size_hint is the size
// fstat gave: the buffer starts one byte larger, so the end shows in one
// read. More than limit bytes: false with errno EFBIG and bytes unchanged.
// False with errno set on a failed read.
bool read_to_end(int fd, uint64_t size_hint, std::string &bytes, size_t limit = SIZE_MAX);

// The whole content of the file at path and its status. An absent file
// gives an error with err() ENOENT.
HostError read_file(const std::string &path, std::string &content, struct stat &st);

}  // namespace qiv
