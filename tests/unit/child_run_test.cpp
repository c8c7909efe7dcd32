// The child-process handle: pieces of output, arguments, wait statuses.
#include "packages/child_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace qiv {
namespace {

// Runs a shell script (arguments after it in $1...) and collects its pieces.
std::vector<std::string> piecesOf(const std::string &script, std::vector<std::string> args = {},
                                  int *status = nullptr) {
    // sh -c takes the word after the script as $0, so "sh" fills that place and args start at $1.
    std::vector<std::string> words = {"-c", script, "sh"};
    words.insert(words.end(), args.begin(), args.end());
    ChildRun run = ChildRun::start("/bin/sh", words);
    EXPECT_TRUE(run.running());
    std::vector<std::string> pieces;
    std::string_view piece;
    while (run.next_piece(piece)) pieces.emplace_back(piece);
    // close gives a wait status, not an exit code: read it with WIFEXITED and the like, or
    // describe_failure.
    int st = run.close();
    if (status) *status = st;
    return pieces;
}

std::string as(char c, size_t n) { return std::string(n, c); }

TEST(ChildRun, PiecesEndAtNewlinesOr1023Bytes) {
    // A newline belongs to the piece it ends. 1022 letters and a newline make 1023 bytes, one
    // piece; with 1023 letters the piece is full before the newline, which then comes alone.
    struct Case {
        std::string output;
        std::vector<std::string> pieces;
    } cases[] = {
        {"", {}},
        {"a\nb\n", {"a\n", "b\n"}},
        {"\n\n", {"\n", "\n"}},
        {"last", {"last"}},
        {"one\ntwo", {"one\n", "two"}},
        {as('a', 1022) + "\n", {as('a', 1022) + "\n"}},
        {as('a', 1023) + "\n", {as('a', 1023), "\n"}},
        {as('a', 1024) + "\n", {as('a', 1023), "a\n"}},
        {as('a', 2046), {as('a', 1023), as('a', 1023)}},
        {std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}},
    };
    for (const Case &c : cases) {
        // An argument cannot hold a NUL: \001 stands for it on the way.
        std::string arg = c.output;
        // tr turns each \001 back into a NUL in the child, so the NUL does pass through the pipe.
        for (char &ch : arg)
            if (ch == '\0') ch = '\001';
        // printf '%s' adds no newline of its own, so output without a last newline is tested as it
        // stands.
        EXPECT_EQ(piecesOf("printf '%s' \"$1\" | tr '\\001' '\\000'", {arg}), c.pieces)
            << "output of " << c.output.size() << " bytes";
    }
}

TEST(ChildRun, ManyPiecesAcrossBufferRefills) {
    // The lines come to 188,890 bytes. One cut wrongly where a buffer ends would change the number
    // of pieces.
    std::vector<std::string> pieces = piecesOf("i=0; while [ $i -lt 20000 ]; do echo line$i; i=$((i+1)); done");
    ASSERT_EQ(pieces.size(), 20000u);
    EXPECT_EQ(pieces.front(), "line0\n");
    EXPECT_EQ(pieces.back(), "line19999\n");
}

TEST(ChildRun, ArgumentsArriveUnchanged) {
    // Were the words passed through a shell on the way, "$(echo no)" would arrive as "no" and "*"
    // as file names; the empty word must arrive too, as <>.
    std::vector<std::string> words = {"a b", "\"q\"", "it's", ";", "$(echo no)", "`echo no`",
                                      "line1\nline2", std::string(300, 'w'), "", "-x", "*", "\\"};
    // One piece per argument, each wrapped in <...>; newlines inside stay.
    std::vector<std::string> pieces = piecesOf("for a; do printf '<%s>' \"$a\"; done", words);
    // "line1\nline2" comes in two pieces, since a newline ends one, so the pieces are joined
    // before comparing.
    std::string all;
    for (const std::string &p : pieces) all += p;
    std::string expected;
    for (const std::string &w : words) expected += "<" + w + ">";
    EXPECT_EQ(all, expected);
}

TEST(ChildRun, WaitStatusesAndTheirDescriptions) {
    int status = 0;
    piecesOf("exit 0", {}, &status);
    EXPECT_EQ(describe_failure("p", status), "");
    piecesOf("echo partial; exit 3", {}, &status);
    EXPECT_EQ(describe_failure("../generic/unpacker", status),
              "../generic/unpacker exited with status 3");
    // $$ is the shell's own process id: the child itself dies of the signal instead of exiting
    // with a code.
    piecesOf("kill -KILL $$", {}, &status);
    EXPECT_EQ(describe_failure("./setupqiv", status), "./setupqiv was killed by signal 9");
}

TEST(ChildRun, MissingProgramEndsWith127) {
    ChildRun run = ChildRun::start("./no-such-program-here", {"x"});
    // A missing program does not show at start. The handle runs, gives no output, and the failure
    // appears as exit status 127 at close.
    ASSERT_TRUE(run.running());
    std::string_view piece;
    EXPECT_FALSE(run.next_piece(piece));
    int status = run.close();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 127);
}

TEST(ChildRun, ChildGetsDefaultSigpipeEvenWhenWeIgnoreIt) {
    struct sigaction old {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // An ignored signal stays ignored across exec, so without a reset in the child its writes
    // would fail with EPIPE and SIGPIPE would not end it.
    sigaction(SIGPIPE, &ignore, &old);
    ChildRun run = ChildRun::start("/bin/sh", {"-c", "while :; do echo y; done"});
    std::string_view piece;
    ASSERT_TRUE(run.next_piece(piece));
    int status = run.close();  // closing early breaks the child's pipe
    // Put back before the assertions, which may leave the test early, so that later tests do not
    // run with SIGPIPE ignored.
    sigaction(SIGPIPE, &old, nullptr);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGPIPE);
}

TEST(ChildRun, MovedHandlesOwnTheChildOnce) {
    ChildRun a = ChildRun::start("/bin/sh", {"-c", "echo moved"});
    ChildRun b = std::move(a);
    // A moved-from handle owns no child: it is not running, and its close returns -1 and waits for
    // nothing.
    EXPECT_FALSE(a.running());
    EXPECT_EQ(a.close(), -1);
    std::string_view piece;
    ASSERT_TRUE(b.next_piece(piece));
    EXPECT_EQ(piece, "moved\n");
    ChildRun c;
    c = std::move(b);
    EXPECT_FALSE(b.running());
    EXPECT_EQ(c.close(), 0);
    // The first close collected the child's status, so a second has none to give.
    EXPECT_EQ(c.close(), -1);
}

// Standard error through a sink: every line arrives, the bytes still reach
// our own standard error, and a program that fills one pipe while we read
// the other never stalls.
TEST(ChildRun, ErrorLinesReachTheSinkAndOurStandardError) {
    int saved = dup(STDERR_FILENO);
    int ours[2];
    ASSERT_EQ(pipe(ours), 0);
    dup2(ours[1], STDERR_FILENO);
    // Standard error is now this process's one write end of the pipe, so putting the saved one
    // back later is what ends the drain.
    close(ours[1]);
    std::vector<std::string> lines;
    // 200 000 bytes of errors before the first output line: far more than a
    // pipe holds.
    ChildRun run = ChildRun::start(
        "/bin/sh", {"-c", "i=0; while [ $i -lt 2000 ]; do printf '%099d\\n' $i >&2; i=$((i+1)); done;"
                          " echo out; echo 'last words' >&2; printf 'no newline' >&2"},
        [&lines](std::string_view line) { lines.emplace_back(line); });
    std::string_view piece;
    std::vector<std::string> pieces;
    // Our own standard error is a pipe too: drain it on the side.
    std::string forwarded;
    // Without this reader the forwarded errors would fill the pipe, the write to it would block,
    // and the loop below would hang.
    std::thread drain([&] {
        char buf[4096];
        ssize_t n;
        while ((n = read(ours[0], buf, sizeof buf)) > 0) forwarded.append(buf, static_cast<size_t>(n));
    });
    while (run.next_piece(piece)) pieces.emplace_back(piece);
    int status = run.close();
    // This closes the last write end, so the drain's read returns 0. It must come before join,
    // which would otherwise wait for ever; forwarded is read only after the join.
    dup2(saved, STDERR_FILENO);
    close(saved);
    drain.join();
    close(ours[0]);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(pieces, std::vector<std::string>{"out\n"});
    // 2000 numbered lines, then "last words" and the unterminated "no newline".
    ASSERT_EQ(lines.size(), 2002u);
    EXPECT_EQ(lines[1999], std::string(95, '0') + "1999");
    EXPECT_EQ(lines[2000], "last words");
    EXPECT_EQ(lines[2001], "no newline");
    // Each numbered line is 99 digits and a newline; "last words" with its newline is 11 bytes and
    // "no newline" 10, so 200,021 in all.
    EXPECT_EQ(forwarded.size(), 2000u * 100 + 11 + 10);
}

TEST(DisplayCommand, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(display_command("../generic/unpacker", {"core.tar", "/opt/qiv", "-x"}),
              "../generic/unpacker core.tar /opt/qiv -x");
    // An empty word needs quotes to be seen at all. A single quote cannot stand inside single
    // quotes, so it closes them, is escaped, and opens them again.
    EXPECT_EQ(display_command("./setupqiv", {"a b", "it's", "", "$(x)", "`y`;"}),
              "./setupqiv 'a b' 'it'\\''s' '' '$(x)' '`y`;'");
}

}  // namespace
}  // namespace qiv
