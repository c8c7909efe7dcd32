#include "state/content_sum.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include <xxhash.h>
#if defined(__x86_64__) || defined(__i386__)
// The library's entry points that pick the widest vector instructions the
// processor has (AVX2, AVX-512) when first called.
#include <xxh_x86dispatch.h>
#endif

#include "common/hex.h"
#include "state/sha256.h"

namespace qiv {

namespace {

std::string canonical_hex(const XXH128_hash_t &h) {
    XXH128_canonical_t c;
    XXH128_canonicalFromHash(&c, h);
    return hex_of(c.digest, sizeof c.digest);
}

struct FreeState {
    void operator()(XXH3_state_t *s) const { XXH3_freeState(s); }
};

}  // namespace

std::string xxh128_hex(const void *data, size_t size) { return canonical_hex(XXH3_128bits(data, size)); }

HostError sum_fd(int fd, const std::string &path, SumKind kind, std::string &hex, uint64_t &bytes, uint64_t limit) {
    if (kind == SumKind::sha256) return sha256_fd(fd, path, hex, bytes);
    // One buffer and state per thread, made once: most files are a few
    // kilobytes, read in one call and summed while still in the cache.
    thread_local std::unique_ptr<char[]> buffer(new char[1 << 16]);
    thread_local std::unique_ptr<XXH3_state_t, FreeState> state(XXH3_createState());
    const size_t size = 1 << 16;
    if (!state || XXH3_128bits_reset(state.get()) != XXH_OK) return HostError("hash", path, ENOMEM);
    bytes = 0;
    while (bytes < limit) {
        ssize_t n = read(fd, buffer.get(), static_cast<size_t>(std::min<uint64_t>(size, limit - bytes)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return HostError::from_errno("read", path);
        }
        if (n == 0) break;
        XXH3_128bits_update(state.get(), buffer.get(), static_cast<size_t>(n));
        bytes += static_cast<uint64_t>(n);
    }
    hex = canonical_hex(XXH3_128bits_digest(state.get()));
    return {};
}

}  // namespace qiv
