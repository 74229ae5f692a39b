/*
 * Checks how the program fails when it has no display: it is spawned with the display variables
 * taken out, must exit with 1 and must explain itself in one line on standard error. The helper
 * reads the pipe to its end before it waits for the child, so a long message cannot fill the pipe
 * and block both sides.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/app_session.hpp"

extern char** environ;

namespace kestrova::e2e {
namespace {

struct Outcome {
    int status = -1;
    std::string err;
};

// Runs the program with `drop` removed from the environment; collects standard error and the status.
Outcome run_without(const std::vector<std::string>& drop) {
    std::vector<char*> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        bool dropped = false;
        // The match must start at position 0 and include the equals sign, so dropping DISPLAY
        // leaves WAYLAND_DISPLAY=... in place.
        for (const auto& name : drop) dropped |= text.rfind(name + "=", 0) == 0;
        if (!dropped) env.push_back(*entry);
    }
    env.push_back(nullptr);
    int pipe_fds[2];
    EXPECT_EQ(::pipe(pipe_fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::string program = app_binary();
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    Outcome outcome;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        outcome.err.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

TEST(StartUp, BuildFailurePrintsOneLineAndExitsWithOne) {
    const Outcome outcome = run_without({"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.err.starts_with("[Kestrova] Failed to start application: ")) << outcome.err;
    // The first newline must be the last character: for "ab\n" both sides are 2. Empty output
    // would pass here, as npos equals 0 - 1 wrapped round, but fails the prefix check above.
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
}

}  // namespace
}  // namespace kestrova::e2e
