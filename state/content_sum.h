// The sums that tell whether an installed file's content is still what was
// installed. A file whose size, inode and change time are as recorded is
// not read at all; the sum decides only for a file whose status changed.
//
// New sums are XXH3-128 (32 hex digits): an installation of gigabytes is
// summed at memory speed, where SHA-256 costs more than the unpacking on a
// processor without SHA instructions. The sum guards against accidents and
// edits, not against the product user, who owns the tree and can change a
// file again right after any check: root trusts nothing in the tree for
// that (pinned directories, no link followed). Records written before hold
// SHA-256 sums (64 hex digits); such a file is summed again the same way,
// so that the two always compare.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/host_error.h"

namespace qiv {

enum class SumKind { xxh128, sha256 };

// The kind of a file's sum as text: 64 digits are an older record's SHA-256.
inline SumKind sum_kind_of(std::string_view hex) { return hex.size() == 64 ? SumKind::sha256 : SumKind::xxh128; }

// Sums what is left to read from fd, at most limit bytes: the lowercase hex
// digest and the number of bytes it covers (a file that changes meanwhile
// is summed as it was read). Errors name path.
HostError sum_fd(int fd, const std::string &path, SumKind kind, std::string &hex, uint64_t &bytes,
                 uint64_t limit = UINT64_MAX);

// The XXH3-128 of bytes, as sum_fd gives it (the byte order xxhsum -H2
// prints).
std::string xxh128_hex(const void *data, size_t size);

}  // namespace qiv
