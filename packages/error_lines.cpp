/*
 * Copies a child's error output to our own as it arrives and cuts it into lines for the sink,
 * keeping an unfinished line in partial_ from one read to the next.
 */
#include "packages/error_lines.h"

#include <unistd.h>

#include <cerrno>

#include "common/full_write.h"

namespace qiv {

void ErrorLines::read_once() {
    if (!fd_) return;
    char buf[4096];
    ssize_t n;
    do {
        n = read(fd_.get(), buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        close();
        return;
    }
    write_all(STDERR_FILENO, buf, static_cast<size_t>(n));  // the terminal still sees it
    for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] == '\n') {
            if (sink_) sink_(partial_);
            partial_.clear();
            continue;
        }
        partial_ += buf[i];
        // A line of 2000 bytes reaches the sink as 1023 bytes, then 977 at its newline.
        if (partial_.size() >= kMaxLine) flush_partial();
    }
}

void ErrorLines::flush_partial() {
    if (!partial_.empty() && sink_) sink_(partial_);
    partial_.clear();
}

void ErrorLines::close() {
    flush_partial();
    fd_.close();
}

}  // namespace qiv
