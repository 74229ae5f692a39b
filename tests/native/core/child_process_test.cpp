#include "core/child_process.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/thread_refusal.hpp"

namespace kestrova {
namespace {

TEST(ChildProcess, CapturesOutputAndStatus) {
    const auto run = run_capturing_output({"sh", "-c", "echo hi; echo err >&2; exit 3"});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->output, "hi\n");
    EXPECT_EQ(describe_wait_status(run->status), "exit status: 3");
}

TEST(ChildProcess, MissingProgramAnswersItsErrno) {
    EXPECT_EQ(run_capturing_output({"kestrova-no-such-program"}).error(), ENOENT);
    EXPECT_EQ(run_and_wait({"kestrova-no-such-program"}).error(), ENOENT);
    EXPECT_EQ(spawn_detached({"/nonexistent/program"}, {}, std::nullopt).error(), ENOENT);
}

TEST(ChildProcess, InheritedDescriptorsAreClosedInTheChild) {
    const int leaked = ::open("/dev/null", O_RDONLY);  // no close-on-exec on purpose
    ASSERT_GE(leaked, 3);
    const auto run = run_capturing_output(
        {"sh", "-c", "test -e /proc/self/fd/" + std::to_string(leaked) + " && echo open || echo closed"});
    ::close(leaked);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->output, "closed\n");
}

// Reaped already: no longer a child of this process to wait for.
bool is_reaped(pid_t pid) {
    return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

// A started child is a started launch, whether or not a thread can be had to reap it: a refused
// thread leaves the child to the next hand-over, or to wait_idle() on its caller's thread.
TEST(ChildReaper, AChildIsStartedAndReapedThoughItsThreadWasRefused) {
    struct Case {
        std::string name;
        bool threads_later;
    };
    const Case cases[] = {{"the next hand-over gets a thread", true}, {"no thread at all", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ThreadRefusal threads;
        ChildReaper reaper(threads.starter());
        const auto first = spawn_detached({"/bin/true"}, {}, std::nullopt, reaper);
        ASSERT_TRUE(first);
        // Ended, and still waiting to be reaped.
        siginfo_t info{};
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(*first), &info, WEXITED | WNOWAIT), 0);
        EXPECT_FALSE(is_reaped(*first));

        if (c.threads_later) threads.allow();
        const auto second = spawn_detached({"/bin/true"}, {}, std::nullopt, reaper);
        ASSERT_TRUE(second);
        reaper.wait_idle();
        EXPECT_TRUE(is_reaped(*first));
        EXPECT_TRUE(is_reaped(*second));
        EXPECT_EQ(threads.started() > 0, c.threads_later);
    }
}

TEST(ChildProcess, DescribesWaitStatuses) {
    EXPECT_EQ(describe_wait_status(0), "exit status: 0");
    EXPECT_EQ(describe_wait_status(1 << 8), "exit status: 1");
    EXPECT_EQ(describe_wait_status(9), "signal: 9 (SIGKILL)");
}

}  // namespace
}  // namespace kestrova
