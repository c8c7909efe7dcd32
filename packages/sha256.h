// SHA-256 of a byte stream, for the checksums of an installation's manifest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/host_error.h"

namespace qiv {

class Sha256 {
public:
    Sha256() { reset(); }

    void update(const void *data, size_t size);
    // The digest of everything given since the start, as 64 lowercase hex
    // characters; the object then starts over.
    std::string finish();

private:
    void reset();
    void compress(const uint8_t *block);

    uint32_t state_[8];
    uint8_t block_[64];
    size_t used_ = 0;       // bytes waiting in block_
    uint64_t length_ = 0;   // bytes given in all
};

// Hashes what is left to read from fd: the hex digest and the number of
// bytes it covers (a file that changes meanwhile is hashed as it was read).
// Errors name path.
HostError sha256_fd(int fd, const std::string &path, std::string &hex, uint64_t &bytes);

}  // namespace qiv
