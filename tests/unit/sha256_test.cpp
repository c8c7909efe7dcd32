// SHA-256 through libcrypto: the published test vectors, every way of
// splitting the input, and agreement with the system's sha256sum on random data.
#include "packages/sha256.h"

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

// Hashes strings and files through Sha256 and sha256_fd, and compares the hex digests with fixed
// vectors, with each other and with the output of sha256sum. sha256_of is the one-call form that
// the split tests are measured against. An object takes updates in order, and finish returns the
// digest and leaves it ready for a new message.
std::string sha256_of(const std::string &data) {
    Sha256 sum;
    sum.update(data.data(), data.size());
    return sum.finish();
}

const std::string k448Bits = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

TEST(Sha256, PublishedVectors) {
    struct Case { std::string input, digest; } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {k448Bits, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case &c : cases) EXPECT_EQ(sha256_of(c.input), c.digest) << c.input.size() << " bytes";
}

TEST(Sha256, AnySplitOfTheInputGivesTheSameDigest) {
    // Two blocks and a bit, cut at every point, and fed byte by byte.
    std::string data = k448Bits + k448Bits + "xyz";
    // The data is 56 + 56 + 3 = 115 bytes, one full block of 64 and 51 more, so the cuts fall
    // before, on and after a block's end. Cuts at 0 and 115 also pass an empty update.
    std::string whole = sha256_of(data);
    for (size_t cut = 0; cut <= data.size(); ++cut) {
        Sha256 sum;
        sum.update(data.data(), cut);
        sum.update(data.data() + cut, data.size() - cut);
        EXPECT_EQ(sum.finish(), whole) << "cut at " << cut;
    }
    Sha256 bytewise;
    for (char c : data) bytewise.update(&c, 1);
    EXPECT_EQ(bytewise.finish(), whole);
}

TEST(Sha256, FinishStartsOver) {
    Sha256 sum;
    sum.update("junk", 4);
    // The digest is dropped on purpose: what counts is that no byte or length of "junk" reaches
    // the next message.
    sum.finish();
    sum.update("abc", 3);
    EXPECT_EQ(sum.finish(), sha256_of("abc"));
}

TEST(Sha256, FilesAgreeWithSha256sum) {
    // Lengths around the padding's edges (55, 56 and 64 bytes into a block),
    // and one file longer than the read buffer.
    TempDir dir;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(20261216);
    // Padding adds one byte and an 8-byte length: 55 + 1 + 8 = 64 fills a block exactly, while 56
    // spills into a second. 119 and 120 do the same one block later.
    std::vector<size_t> lengths = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 200003};
    std::string names;
    for (size_t length : lengths) {
        std::string data(length, '\0');
        for (char &c : data) c = static_cast<char>(random());
        write_text(dir / std::to_string(length), data);
        names += " '" + (dir / std::to_string(length)) + "'";
    }
    std::string listing = dir / "sums";
    ASSERT_EQ(std::system(("cd / && sha256sum" + names + " > '" + listing + "'").c_str()), 0);
    std::istringstream lines(read_text(listing));
    for (size_t length : lengths) {
        std::string expected, name;
        // sha256sum prints its lines in the order of its arguments, so they pair with lengths by
        // position; name is read just to get past it.
        ASSERT_TRUE(lines >> expected >> name);
        UniqueFd fd(open((dir / std::to_string(length)).c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        std::string hex;
        uint64_t bytes = 0;
        EXPECT_FALSE(sha256_fd(fd.get(), "f", hex, bytes));
        EXPECT_EQ(hex, expected) << length << " bytes";
        EXPECT_EQ(bytes, length);
    }
}

TEST(Sha256, UnreadableDescriptorNamesThePath) {
    TempDir dir;
    // A directory can be opened for reading, but read on it fails with EISDIR, which brings about
    // a read error even for root.
    UniqueFd fd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string hex;
    uint64_t bytes = 0;
    HostError e = sha256_fd(fd.get(), dir.path(), hex, bytes);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.err(), EISDIR);
    EXPECT_EQ(e.message(), "cannot read " + dir.path());
}

}  // namespace
}  // namespace qiv
