/*
 * Cuts a descriptor's output into lines or bounded pieces through one buffer, where begin_ and
 * end_ mark the bytes not yet handed out. next_piece alternates take, which only looks at the
 * buffer, with fill, which reads once.
 */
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

bool PieceReader::take(std::string_view &piece) {
    if (!fd_) return false;
    char *buf = buf_.get();
    size_t avail = end_ - begin_;
    // Looking no further than kMaxPiece bytes bounds the piece: a line of 1500 bytes, newline
    // included, comes out as 1023 and then 477.
    size_t scan = avail < kMaxPiece ? avail : kMaxPiece;
    const void *nl = std::memchr(buf + begin_, '\n', scan);
    size_t len = 0;
    if (nl) {
        len = static_cast<size_t>(static_cast<const char *>(nl) - (buf + begin_)) + 1;
    } else if (avail >= kMaxPiece || (eof_ && avail > 0)) {
        len = scan;
    }
    if (len == 0) return false;
    piece = std::string_view(buf + begin_, len);
    begin_ += len;
    return true;
}

// Call it only after take returned false: fewer than kMaxPiece bytes then remain and the read has
// room. With a full buffer it would ask for zero bytes and take the answer for the end.
void PieceReader::fill() {
    if (!fd_ || eof_) return;
    char *buf = buf_.get();
    // Less than a piece is buffered: keep it at the front, read more.
    if (begin_ > 0) {
        std::memmove(buf, buf + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    ssize_t n;
    do {
        n = read(fd_.get(), buf + end_, kBufferSize - end_);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        eof_ = true;  // a read error ends the output like its end does
    } else {
        end_ += static_cast<size_t>(n);
    }
}

bool PieceReader::next_piece(std::string_view &piece) {
    while (!take(piece)) {
        if (!fd_ || at_end()) return false;
        fill();
    }
    return true;
}

void PieceReader::close() {
    fd_.close();
    eof_ = true;
    begin_ = end_ = 0;
}

}  // namespace qiv
