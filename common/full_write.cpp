/*
 * Loops over write until nothing is left, so a size of 0 succeeds without a call.
 */
#include "common/full_write.h"

#include <unistd.h>

#include <cerrno>

namespace qiv {

bool write_all(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        // After 3 of 10 bytes, 7 remain, starting at offset 3.
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace qiv
