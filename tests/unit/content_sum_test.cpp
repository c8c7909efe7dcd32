// File sums: XXH3-128 and (for older records) SHA-256 through libcrypto,
// each against the system's own tool on random data; SHA-256's published
// test vectors and every way of splitting the input.
#include "state/content_sum.h"
#include "state/sha256.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "temp_dir.h"

namespace qiv {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

std::string sha256_of(const std::string &data) {
    Sha256 sum;
    sum.update(data.data(), data.size());
    return sum.finish();
}

// 56 bytes, or 448 bits: with the padding byte and the 8-byte length that makes 65, one too many
// for a 64-byte block, so the padding spills into a second.
const std::string k448Bits = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

TEST(Sha256, PublishedVectors) {
    struct Case { std::string input, digest; } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {k448Bits, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The million letters fill exactly 15,625 blocks, so their padding is a block of its own.
    for (const Case &c : cases) EXPECT_EQ(sha256_of(c.input), c.digest) << c.input.size() << " bytes";
}

TEST(Sha256, AnySplitOfTheInputGivesTheSameDigest) {
    // Two blocks and a bit, cut at every point, and fed byte by byte.
    std::string data = k448Bits + k448Bits + "xyz";
    std::string whole = sha256_of(data);
    // data is 56 + 56 + 3 = 115 bytes. The cut runs from 0 to 115 inclusive, so an empty first
    // part and an empty second part are tried too.
    for (size_t cut = 0; cut <= data.size(); ++cut) {
        Sha256 sum;
        sum.update(data.data(), cut);
        sum.update(data.data() + cut, data.size() - cut);
        EXPECT_EQ(sum.finish(), whole) << "cut at " << cut;
    }
    // One byte at a time, a part-filled block has to be carried over from call to call.
    Sha256 bytewise;
    for (char c : data) bytewise.update(&c, 1);
    EXPECT_EQ(bytewise.finish(), whole);
}

TEST(Sha256, FinishStartsOver) {
    Sha256 sum;
    sum.update("junk", 4);
    // The digest is dropped on purpose: what counts is that "junk" has no part in the next one.
    sum.finish();
    sum.update("abc", 3);
    EXPECT_EQ(sum.finish(), sha256_of("abc"));
}

TEST(ContentSum, FilesAgreeWithTheSystemsTools) {
    // Lengths around SHA-256's padding (55, 56 and 64 bytes into a block),
    // XXH3's short-input cases (16, 128 and 240 bytes) and its stripes, and
    // files longer than the read buffer.
    TempDir dir;
    // A fixed seed, so a failure comes back with the same data on the next run.
    std::mt19937 random(20261216);
    std::vector<size_t> lengths = {0, 1, 3, 16, 17, 55, 56, 57, 63, 64, 65, 119, 120, 128, 129,
                                   240, 241, 1024, 65536, 65537, 200003};
    std::string names;
    for (size_t length : lengths) {
        std::string data(length, '\0');
        for (char &c : data) c = static_cast<char>(random());
        write_text(dir / std::to_string(length), data);
        // The names go to the tool in the order of lengths, which is how its output lines are
        // matched up below.
        names += " '" + (dir / std::to_string(length)) + "'";
    }
    // digits is the length in hex: 128 bits make 32 digits, 256 bits make 64.
    struct Tool { SumKind kind; const char *command; size_t digits; } tools[] = {
        {SumKind::xxh128, "xxhsum -H2", 32},
        {SumKind::sha256, "sha256sum", 64},
    };
    for (const Tool &tool : tools) {
        std::string listing = dir / "sums";
        // A tool that is not installed makes the command fail, and the test with it.
        ASSERT_EQ(std::system(("cd / && " + std::string(tool.command) + names + " > '" + listing + "'").c_str()), 0)
            << tool.command;
        std::istringstream lines(read_text(listing));
        for (size_t length : lengths) {
            std::string expected, name;
            // Each line is a digest and a file name; the name is read just to get past it.
            ASSERT_TRUE(lines >> expected >> name);
            UniqueFd fd(open((dir / std::to_string(length)).c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_TRUE(fd);
            std::string hex;
            uint64_t bytes = 0;
            EXPECT_FALSE(sum_fd(fd.get(), "f", tool.kind, hex, bytes));
            EXPECT_EQ(hex, expected) << tool.command << ", " << length << " bytes";
            EXPECT_EQ(hex.size(), tool.digits);
            // The kind must be told from the digest alone, since sum_kind_of is given nothing
            // else.
            EXPECT_EQ(sum_kind_of(hex), tool.kind);
            EXPECT_EQ(bytes, length);
        }
    }
    // A fixed value as well, which does not depend on the installed tool.
    EXPECT_EQ(xxh128_hex("abc", 3), "06b05ab6733a618578af5f94892f3950");
}

TEST(ContentSum, UnreadableDescriptorNamesThePath) {
    TempDir dir;
    // A directory opens for reading, but read() on it fails with EISDIR. That gives a failing
    // descriptor even when the tests run as root, whom file permissions would not stop.
    UniqueFd fd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (SumKind kind : {SumKind::xxh128, SumKind::sha256}) {
        std::string hex;
        uint64_t bytes = 0;
        HostError e = sum_fd(fd.get(), dir.path(), kind, hex, bytes);
        ASSERT_TRUE(e);
        EXPECT_EQ(e.err(), EISDIR);
        EXPECT_EQ(e.message(), "cannot read " + dir.path());
    }
}

}  // namespace
}  // namespace qiv
