#include "core/child_process.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

TEST(ChildProcess, DescribesWaitStatuses) {
    EXPECT_EQ(describe_wait_status(0), "exit status: 0");
    EXPECT_EQ(describe_wait_status(1 << 8), "exit status: 1");
    EXPECT_EQ(describe_wait_status(9), "signal: 9 (SIGKILL)");
}

}  // namespace
}  // namespace kestrova
