// Writing all of a buffer to a descriptor.
#pragma once

#include <cstddef>

namespace qiv {

// Writes all of data, going on after short writes and interruptions. A
// write that makes no progress counts as a full device (ENOSPC). False with
// errno set on failure. Async-signal-safe: a forked child may call it.
bool write_all(int fd, const char *data, size_t size);

}  // namespace qiv
