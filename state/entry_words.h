// The words of an entry's fields as snapshots and records write them, read
// back the one way every command and record reader does.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "state/tree_snapshot.h"

namespace qiv {

// Decimal digits only, at most 20, within 64 bits.
bool read_decimal(std::string_view word, uint64_t &value);

// The same with an optional leading "-", within 64 bits signed.
bool read_signed(std::string_view word, int64_t &value);

// "0644", "644", "4755": permission bits in octal, at most 07777.
bool read_mode(std::string_view word, mode_t &mode);

// "file", "dir", "link" or "other".
bool read_type(std::string_view word, EntryType &type);

// Permission bits as four octal digits: "0644".
std::string mode_word(mode_t mode);

}  // namespace qiv
