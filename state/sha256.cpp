#include "state/sha256.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "common/hex.h"

namespace qiv {

void Sha256::FreeContext::operator()(evp_md_ctx_st *ctx) const { EVP_MD_CTX_free(ctx); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) { start(); }
Sha256::Sha256(Sha256 &&) noexcept = default;
Sha256 &Sha256::operator=(Sha256 &&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::start() { ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1; }

void Sha256::update(const void *data, size_t size) {
    if (ok_ && size > 0) ok_ = EVP_DigestUpdate(ctx_.get(), data, size) == 1;
}

std::string Sha256::finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    bool done = ok_ && EVP_DigestFinal_ex(ctx_.get(), digest, &length) == 1;
    start();
    if (!done) return "";
    return hex_of(digest, length);
}

HostError sha256_fd(int fd, const std::string &path, std::string &hex, uint64_t &bytes) {
    Sha256 sum;
    if (!sum.ok()) return HostError("hash", path, 0, "libcrypto has no SHA-256");
    // 64 KiB: few system calls, and the block stays in the cache between the
    // copy and the digest (256 KiB measured a fifth slower).
    // One per thread, made once: a file of a few kilobytes does not pay for
    // clearing 64 KiB.
    thread_local std::unique_ptr<char[]> buffer(new char[1 << 16]);
    const size_t size = 1 << 16;
    bytes = 0;
    for (;;) {
        ssize_t n = read(fd, buffer.get(), size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return HostError::from_errno("read", path);
        }
        if (n == 0) break;
        sum.update(buffer.get(), static_cast<size_t>(n));
        bytes += static_cast<uint64_t>(n);
    }
    hex = sum.finish();
    if (hex.empty()) return HostError("hash", path, 0, "libcrypto failed to hash it");
    return {};
}

}  // namespace qiv
