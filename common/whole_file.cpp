/*
 * Reads a descriptor to its end into memory, within a limit. read_file() takes the status from the
 * descriptor it reads, so status and content belong to the same file, and passes the size on as
 * the hint. read_to_end() fills its own buffer and hands it over only on success.
 */
#include "common/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/unique_fd.h"

namespace qiv {

bool read_to_end(int fd, uint64_t size_hint, std::string &bytes, size_t limit) {
    if (size_hint > limit) {
        errno = EFBIG;
        return false;
    }
    std::string buffer(static_cast<size_t>(size_hint) + 1, '\0');
    size_t used = 0;
    for (;;) {
        if (used == buffer.size()) {
            // One byte past the limit is enough to know it was passed.
            if (used > limit) {
                errno = EFBIG;
                return false;
            }
            // With limit 10 and hint 3 the buffer grows 4, 8, 11; a filled eleventh byte proves
            // the limit was passed.
            buffer.resize(limit - used < buffer.size() ? limit + 1 : buffer.size() * 2);
        }
        ssize_t n = read(fd, &buffer[used], buffer.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    buffer.resize(used);
    bytes = std::move(buffer);
    return true;
}

HostError read_file(const std::string &path, std::string &content, struct stat &st) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd || fstat(fd.get(), &st) != 0) return HostError::from_errno("read", path);
    if (!read_to_end(fd.get(), static_cast<uint64_t>(st.st_size), content))
        return HostError::from_errno("read", path);
    return {};
}

}  // namespace qiv
