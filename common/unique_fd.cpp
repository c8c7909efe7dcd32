#include "common/unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace qiv {

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    int saved = errno;  // a failure being reported must keep its errno
    close();
    errno = saved;
}

int UniqueFd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

bool UniqueFd::close() {
    if (fd_ < 0) return true;
    return ::close(release()) == 0;
}

}  // namespace qiv
