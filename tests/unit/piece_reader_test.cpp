// Splitting a descriptor's bytes into pieces, fed in-process through a pipe
// in chunks that cut lines anywhere.
#include "packages/piece_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "common/full_write.h"
#include "common/pipe_pair.h"

namespace qiv {
namespace {

// Feeds bytes into a pipe from a second thread while this one collects what PieceReader makes of
// them, for the tests to compare. The writer needs its own thread because a full pipe blocks it
// until somebody reads. Closing the write end brings the reader to its end, and the join comes
// before the return because the lambda refers to locals.
std::vector<std::string> pieces_of(const std::string &bytes, size_t chunk) {
    PipePair pipe;
    EXPECT_TRUE(pipe.open());
    std::thread writer([&pipe, &bytes, chunk] {
        for (size_t at = 0; at < bytes.size(); at += chunk)
            write_all(pipe.write_end.get(), bytes.data() + at, std::min(chunk, bytes.size() - at));
        pipe.write_end.close();
    });
    PieceReader reader(std::move(pipe.read_end));
    std::vector<std::string> pieces;
    std::string_view piece;
    while (reader.next_piece(piece)) pieces.emplace_back(piece);
    writer.join();
    return pieces;
}

TEST(PieceReader, SameSplitWhateverTheChunks) {
    std::string long_line(3000, 'x');
    std::string bytes = "a\n\nbc\n" + long_line + "\nlast";
    // A piece ends after a newline or at 1023 bytes: 3000 x's give 1023, 1023 and 954 with their
    // newline, and the unterminated "last" comes out at the end.
    std::vector<std::string> expected = {"a\n", "\n", "bc\n", long_line.substr(0, 1023),
                                         long_line.substr(1023, 1023), long_line.substr(2046) + "\n",
                                         "last"};
    for (size_t chunk : {1u, 7u, 1023u, 1024u, 8192u})
        EXPECT_EQ(pieces_of(bytes, chunk), expected) << "chunks of " << chunk;
}

TEST(PieceReader, ClosedReaderReportsTheEnd) {
    PieceReader reader;
    std::string_view piece;
    EXPECT_FALSE(reader.next_piece(piece));
}

}  // namespace
}  // namespace qiv
