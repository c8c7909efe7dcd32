#include "packages/piece_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qiv {

namespace {

constexpr size_t kBufferSize = 8192;  // several pieces per read()

}  // namespace

PieceReader::PieceReader(UniqueFd fd)
    : fd_(std::move(fd)), buf_(std::make_unique<char[]>(kBufferSize)) {}

bool PieceReader::next_piece(std::string_view &piece) {
    if (!fd_) return false;
    char *buf = buf_.get();
    for (;;) {
        size_t avail = end_ - begin_;
        size_t scan = avail < kMaxPiece ? avail : kMaxPiece;
        const void *nl = std::memchr(buf + begin_, '\n', scan);
        size_t len = 0;
        if (nl) {
            len = static_cast<size_t>(static_cast<const char *>(nl) - (buf + begin_)) + 1;
        } else if (avail >= kMaxPiece || (eof_ && avail > 0)) {
            len = scan;
        } else if (eof_) {
            return false;
        }
        if (len > 0) {
            piece = std::string_view(buf + begin_, len);
            begin_ += len;
            return true;
        }
        // Less than a piece is buffered: keep it at the front, read more.
        if (begin_ > 0) {
            std::memmove(buf, buf + begin_, avail);
            begin_ = 0;
            end_ = avail;
        }
        ssize_t n = read(fd_.get(), buf + end_, kBufferSize - end_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            eof_ = true;
        } else {
            end_ += static_cast<size_t>(n);
        }
    }
}

void PieceReader::close() {
    fd_.close();
    begin_ = end_ = 0;
    eof_ = false;
}

}  // namespace qiv
