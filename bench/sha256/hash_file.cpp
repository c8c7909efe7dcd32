// Hashes each file named on the command line the way a snapshot does
// (sha256_fd) and prints "DIGEST  PATH", as sha256sum does.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/unique_fd.h"
#include "packages/sha256.h"

int main(int argc, char *argv[]) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        qiv::UniqueFd fd(open(argv[i], O_RDONLY | O_CLOEXEC));
        std::string hex;
        uint64_t bytes = 0;
        qiv::HostError e = fd ? qiv::sha256_fd(fd.get(), argv[i], hex, bytes)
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
