// Reading what is left in an open file, whole: the one loop that sizes the
// buffer from the file's status, survives interruptions and a file that
// grows meanwhile, and stops at a limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qiv {

// Reads fd from its position to its end into bytes. size_hint is the size
// fstat gave: the buffer starts one byte larger, so the end shows in one
// read. More than limit bytes: false with errno EFBIG and bytes unchanged.
// False with errno set on a failed read.
bool read_to_end(int fd, uint64_t size_hint, std::string &bytes, size_t limit = SIZE_MAX);

}  // namespace qiv
