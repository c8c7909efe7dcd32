// Sums each file named on the command line the way a snapshot does
// (sum_fd) and prints "DIGEST  PATH", as xxhsum -H2 and sha256sum do.
// -sha256 first: an older record's sum instead.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/unique_fd.h"
#include "state/content_sum.h"

int main(int argc, char *argv[]) {
    int status = 0, first = 1;
    qiv::SumKind kind = qiv::SumKind::xxh128;
    if (argc > 1 && std::strcmp(argv[1], "-sha256") == 0) {
        kind = qiv::SumKind::sha256;
        first = 2;
    }
    for (int i = first; i < argc; ++i) {
        qiv::UniqueFd fd(open(argv[i], O_RDONLY | O_CLOEXEC));
        std::string hex;
        uint64_t bytes = 0;
        qiv::HostError e = fd ? qiv::sum_fd(fd.get(), argv[i], kind, hex, bytes)
                              : qiv::HostError::from_errno("open", argv[i]);
        if (e) {
            std::fprintf(stderr, "%s\n", e.quoted().c_str());
            status = 1;
            continue;
        }
        std::printf("%s  %s\n", hex.c_str(), argv[i]);
    }
    return status;
}
