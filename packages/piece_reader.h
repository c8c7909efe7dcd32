// Splits what a descriptor delivers into the pieces the progress protocol
// counts: lines, with over-long lines cut where a 1024-byte line buffer
// would cut them.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "common/unique_fd.h"

namespace qiv {

class PieceReader {
public:
    // Longest piece: 1023 bytes, as a line buffer of 1024 with its null.
    static constexpr size_t kMaxPiece = 1023;

    PieceReader() = default;
    explicit PieceReader(UniqueFd fd);

    // The next piece: up to and including the next newline, else the next
    // kMaxPiece bytes of a longer line, else the last bytes before the end.
    // False at the end of the input (a read error ends it too). The view
    // lasts until the next call.
    bool next_piece(std::string_view &piece);

    // The same in two halves, for a caller that waits on more than one
    // descriptor: take a piece from what is buffered (false when more must
    // be read first, or at the end), or read once more.
    bool take(std::string_view &piece);
    void fill();
    bool at_end() const { return eof_ && begin_ == end_; }
    int fd() const { return fd_.get(); }

    // Closes the descriptor; later calls see the end.
    void close();

private:
    UniqueFd fd_;
    std::unique_ptr<char[]> buf_;
    size_t begin_ = 0;
    size_t end_ = 0;
    bool eof_ = false;
};

}  // namespace qiv
