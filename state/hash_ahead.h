// Sums taken while a run goes on: each member an unpack program reported is
// hashed on a thread of its own while the next members are unpacked, so the
// walk after the steps finds most sums made already. A sum counts only for
// the file it was taken of: same device, inode, size and change time, which
// its owner cannot set back.
#pragma once

#include <cstdint>
#include <string>

#include "common/host_error.h"

namespace qiv {

// Queues rel (relative to top, a directory pinned from "/") for hashing.
// A path that is not a regular file when its turn comes is skipped.
HostError hash_ahead(const std::string &top, const std::string &rel);

// Waits until every queued path is done.
void hash_ahead_wait();

// The sum taken of the file with this status, or "".
std::string hash_ahead_sum(uint64_t dev, uint64_t ino, uint64_t size, int64_t ctime_ns);

// Lets go of the sums taken (once the walk after the steps has them).
void hash_ahead_forget();

// How many sums were taken ahead so far.
size_t hash_ahead_count();

}  // namespace qiv
