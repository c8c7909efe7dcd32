// Stopping a child program together with what it started: the process-wide
// request, ChildProcess::stop_group, and ChildRun waits that a request ends.
#include "common/child_process.h"
#include "common/pipe_pair.h"
#include "common/stop_request.h"
#include "packages/child_run.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace qiv {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// The members of a process group still alive. One that is dead but not
// yet reaped by init (which inherits it; some take seconds) runs nothing.
std::vector<pid_t> live_members(pid_t group) {
    std::vector<pid_t> live;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t end = stat.rfind(')');
        if (end == std::string::npos) continue;
        std::istringstream fields(stat.substr(end + 1));
        char state;
        pid_t ppid;
        pid_t pgrp;
        if (fields >> state >> ppid >> pgrp && pgrp == group && state != 'Z' && state != 'X')
            live.push_back(std::stoi(name));
    }
    return live;
}

bool group_gone(pid_t group) { return live_members(group).empty(); }

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

// "KIND N" for a wait status: "exit 3", "signal 15".
std::string outcome(int status) {
    if (status == -1) return "none";
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "other";
}

// The request is process-wide: every test starts and ends without one.
class Stop : public ::testing::Test {
protected:
    void SetUp() override { reset_stop(); }
    void TearDown() override { reset_stop(); }
};

TEST_F(Stop, FirstReasonStaysUntilResetAndTheWakeUpFollowsIt) {
    using R = StopReason;
    struct Case {
        std::vector<R> requests;
        R kept;
    } cases[] = {
        {{}, R::none},
        {{R::none}, R::none},
        {{R::cancelled}, R::cancelled},
        {{R::sigterm, R::cancelled}, R::sigterm},
        {{R::sighup, R::sigint, R::sighup}, R::sighup},
    };
    const int wake = stop_wake_fd();
    ASSERT_GE(wake, 0);
    for (const Case &c : cases) {
        for (R r : c.requests) request_stop(r);
        EXPECT_EQ(stop_reason(), c.kept) << c.requests.size() << " requests";
        EXPECT_EQ(readable(wake), c.kept != R::none);
        EXPECT_EQ(reset_stop(), c.kept);
        EXPECT_EQ(stop_reason(), R::none);
        EXPECT_FALSE(readable(wake));
    }
}

TEST(StopReasonNames, WhatTheScriptSees) {
    struct Case {
        int signo;
        StopReason reason;
        const char *name;
    } cases[] = {
        {SIGINT, StopReason::sigint, "SIGINT"},
        {SIGTERM, StopReason::sigterm, "SIGTERM"},
        {SIGHUP, StopReason::sighup, "SIGHUP"},
        {SIGUSR1, StopReason::none, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(stop_reason_for_signal(c.signo), c.reason) << c.signo;
        EXPECT_STREQ(stop_reason_name(c.reason), c.name);
    }
    EXPECT_STREQ(stop_reason_name(StopReason::cancelled), "cancelled");
}

// Each script prints the group's id ($$, also in a subshell) once everything
// it must have set up is in place.
TEST(StopGroup, TermThenKillForWhatOutlivesTheGrace) {
    const milliseconds grace{300};
    struct Case {
        const char *script;
        const char *outcome;
        bool waits_out_grace;
    } cases[] = {
        {"sleep 100 & sleep 100 & echo $$; wait", "signal 15", false},
        {"trap 'exit 3' TERM; echo $$; while :; do :; done", "exit 3", false},
        // Nothing heeds SIGTERM: the ignoring is inherited.
        {"trap '' TERM; sleep 100 & echo $$; wait", "signal 9", true},
        // The program ends at once; one it started stays until SIGKILL.
        {"(trap '' TERM; echo $$; exec sleep 100) & wait", "signal 15", true},
    };
    for (const Case &c : cases) {
        PipePair out;
        ASSERT_TRUE(out.open());
        ChildProcess child = ChildProcess::start("/bin/sh", {"-c", c.script}, {-1, out.write_end.get(), -1});
        ASSERT_TRUE(child.running());
        out.write_end.close();
        char line[32] = {};
        ASSERT_GT(read(out.read_end.get(), line, sizeof line - 1), 0) << c.script;
        pid_t group = std::atoi(line);
        ASSERT_GT(group, 1);
        EXPECT_FALSE(group_gone(group));

        auto start = Clock::now();
        int status = child.stop_group(grace);
        milliseconds took = since(start);
        EXPECT_EQ(outcome(status), c.outcome) << c.script;
        EXPECT_TRUE(group_gone(group)) << c.script;
        EXPECT_FALSE(child.running());
        EXPECT_EQ(took >= grace, c.waits_out_grace) << c.script << ": " << took.count() << " ms";
        EXPECT_LT(took, grace + milliseconds(1000)) << c.script;
    }
}

// A request from another thread wakes a run blocked on a silent program,
// and ends it with its whole group within the grace and a second.
TEST_F(Stop, RequestFromAnotherThreadEndsTheRunAndItsGroup) {
    const milliseconds grace = ChildProcess::kStopGrace;
    struct Case {
        const char *script;
        const char *outcome;
    } cases[] = {
        {"sleep 100 & sleep 100 & echo $$; wait", "signal 15"},
        {"trap '' TERM; sleep 100 & echo $$; wait", "signal 9"},
    };
    for (const Case &c : cases) {
        ChildRun run = ChildRun::start("/bin/sh", {"-c", c.script});
        std::string_view piece;
        ASSERT_TRUE(run.next_piece(piece)) << c.script;
        pid_t group = std::atoi(std::string(piece).c_str());
        ASSERT_GT(group, 1);
        EXPECT_FALSE(group_gone(group));

        auto start = Clock::now();
        std::thread canceller([] {
            std::this_thread::sleep_for(milliseconds(200));
            request_stop(StopReason::cancelled);
        });
        EXPECT_FALSE(run.next_piece(piece));
        milliseconds took = since(start);
        canceller.join();
        EXPECT_EQ(run.stopped(), StopReason::cancelled);
        EXPECT_FALSE(run.running());
        EXPECT_EQ(outcome(run.close()), c.outcome) << c.script;
        EXPECT_TRUE(group_gone(group)) << c.script;
        EXPECT_GE(took, milliseconds(200));
        EXPECT_LT(took, grace + milliseconds(1000)) << c.script;
        reset_stop();
    }
}

// A program that closed its output but goes on: the wait in close ends too.
TEST_F(Stop, RequestEndsTheWaitInClose) {
    std::vector<std::string> errors;
    ChildRun run = ChildRun::start("/bin/sh", {"-c", "echo $$ >&2; exec >&-; sleep 100"},
                                   [&errors](std::string_view line) { errors.emplace_back(line); });
    std::string_view piece;
    EXPECT_FALSE(run.next_piece(piece));
    std::thread canceller([] {
        std::this_thread::sleep_for(milliseconds(200));
        request_stop(StopReason::sighup);
    });
    int status = run.close();
    canceller.join();
    EXPECT_EQ(outcome(status), "signal 15");
    EXPECT_EQ(run.stopped(), StopReason::sighup);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(group_gone(std::atoi(errors[0].c_str())));
}

TEST_F(Stop, NothingStartsWhileAStopIsPending) {
    test::TempDir dir;
    request_stop(StopReason::sigint);
    ChildRun run = ChildRun::start("/bin/sh", {"-c", "touch \"$1\"", "sh", dir / "started"});
    EXPECT_FALSE(run.running());
    EXPECT_EQ(run.stopped(), StopReason::sigint);
    std::string_view piece;
    EXPECT_FALSE(run.next_piece(piece));
    EXPECT_EQ(run.close(), -1);
    EXPECT_NE(access((dir / "started").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace qiv
