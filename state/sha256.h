// SHA-256 of a byte stream, for the checksums of an installation's manifest:
// libcrypto's, which uses the processor's SHA instructions where it has them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/host_error.h"

struct evp_md_ctx_st;

namespace qiv {

class Sha256 {
public:
    Sha256();
    Sha256(Sha256 &&) noexcept;
    Sha256 &operator=(Sha256 &&) noexcept;
    ~Sha256();

    // False only when libcrypto refused (no SHA-256 in its configuration).
    bool ok() const { return ok_; }
    void update(const void *data, size_t size);
    // The digest of everything given since the start, as 64 lowercase hex
    // characters ("" when libcrypto failed); the object then starts over.
    std::string finish();

private:
    struct FreeContext {
        void operator()(evp_md_ctx_st *ctx) const;
    };
    void start();

    std::unique_ptr<evp_md_ctx_st, FreeContext> ctx_;
    bool ok_ = false;
};

// Hashes what is left to read from fd: the hex digest and the number of
// bytes it covers (a file that changes meanwhile is hashed as it was read).
// Errors name path.
HostError sha256_fd(int fd, const std::string &path, std::string &hex, uint64_t &bytes);

}  // namespace qiv
