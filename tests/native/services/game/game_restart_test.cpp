/*
 * Exercises restart_exe against a monitor whose waits and spawned work are held by a harness. In
 * the scripted tests a FakeWorld stands in for the process list, kill and launcher, so a test sets
 * the answers first, calls restart_exe, and then reads back what was killed and launched. When a
 * process was killed, the relaunch is only queued, and it happens when the test calls run_spawned.
 * The last test uses the default seams with a real process and follows one play session across the
 * restart.
 */
#include "services/game/game_restart.hpp"

#include <gtest/gtest.h>

#include "services/game/game_launch.hpp"
#include "services/game/play_sessions.hpp"
#include "services/game/process_list.hpp"
#include "support/fake_game.hpp"
#include "support/monitor_harness.hpp"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using testing::install_fake_game;
using testing::MonitorHarness;
using testing::ProcessReaper;
using testing::ScopedEnv;
using testing::wait_for_report;
using testing::wait_until_gone;
namespace fs = std::filesystem;

// Scripted processes, kills and launches.
struct FakeWorld {
    std::vector<std::uint32_t> found;
    std::vector<std::uint32_t> killed;
    std::vector<fs::path> launched;
    // A value is the wait status of kill, an error is the errno of a kill that could not be
    // started.
    std::expected<int, int> kill_answer = 0;
    Result<void> launch_answer = {};

    // The three functions capture this and read the answers when called, so the FakeWorld must
    // outlive the seams and whatever work was queued with them.
    RestartSeams seams() {
        return {
            [this](const fs::path&) { return found; },
            [this](std::uint32_t pid) {
                killed.push_back(pid);
                return kill_answer;
            },
            [this](const fs::path& exe) {
                launched.push_back(exe);
                return launch_answer;
            },
        };
    }
};

TEST(RestartResultJson, LeavesOutAbsentTexts) {
    EXPECT_EQ(restart_result_to_json({true, "Launched new instance.", std::nullopt}).dump(),
              R"({"success":true,"message":"Launched new instance."})");
}

// With nothing to kill there is no gap to bridge, so the launch happens inside the call, nothing
// is queued and no restarting mark is set.
TEST(Restart, GameNotRunningStartsAtOnceWithoutAMark) {
    MonitorHarness h;
    FakeWorld world;
    const auto result = restart_exe(h.monitor, h.key, world.seams());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message, "Launched new instance.");
    EXPECT_EQ(world.launched, (std::vector<fs::path>{h.exe}));
    EXPECT_FALSE(h.monitor.is_restarting(h.key));
    EXPECT_TRUE(h.spawned.empty());
    // Like any launch, watched until it shows, also once its page is left.
    EXPECT_TRUE(h.monitor.entry(h.key)->launched_at);
}

TEST(Restart, KillsEveryProcessFoundAndRelaunchesASecondLater) {
    MonitorHarness h;
    FakeWorld world;
    world.found = {41, 42};
    world.kill_answer = 256;  // "kill" exited with status 1: reported, not fatal
    const auto result = restart_exe(h.monitor, h.key, world.seams());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message, "Restarted. Killed 2 processes.");
    EXPECT_EQ(world.killed, (std::vector<std::uint32_t>{41, 42}));
    EXPECT_TRUE(world.launched.empty());
    EXPECT_TRUE(h.monitor.is_restarting(h.key));

    h.run_spawned();
    EXPECT_EQ(h.waits, (std::vector<std::chrono::milliseconds>{1000ms}));
    EXPECT_EQ(world.launched, (std::vector<fs::path>{h.exe}));
    EXPECT_TRUE(h.monitor.is_restarting(h.key));  // until a check sees the relaunched game
}

TEST(Restart, OneProcessHasNoSingularMessage) {
    MonitorHarness h;
    FakeWorld world;
    world.found = {7};
    EXPECT_EQ(restart_exe(h.monitor, h.key, world.seams())->message, "Restarted. Killed 1 processes.");
    // The queued relaunch uses the launch seam, which points into world, so it is run while world
    // still exists.
    h.run_spawned();
}

TEST(Restart, KillThatCannotStartIsAnErrorAndLeavesNoMark) {
    MonitorHarness h;
    FakeWorld world;
    world.found = {41, 42};
    world.kill_answer = std::unexpected(ENOENT);
    const auto result = restart_exe(h.monitor, h.key, world.seams());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "IO_ERROR");
    // The first failure ends the loop: 41 was tried, 42 was not, and nothing was queued.
    EXPECT_EQ(world.killed, (std::vector<std::uint32_t>{41}));
    EXPECT_FALSE(h.monitor.is_restarting(h.key));
    EXPECT_TRUE(h.spawned.empty());
}

TEST(Restart, ErrorsOfTheLaunchAndThePathAreAnswered) {
    MonitorHarness h;
    FakeWorld world;
    world.launch_answer = fail("WINE_MISSING", "no wine");
    EXPECT_EQ(restart_exe(h.monitor, h.key, world.seams()).error().code, "WINE_MISSING");
    EXPECT_EQ(restart_exe(h.monitor, (h.root / "elsewhere/Wow.exe").string(), world.seams()).error().code,
              "INVALID_PATH");
    // The one entry is the launch that failed; the other path was refused before the launcher was
    // called.
    EXPECT_EQ(world.launched.size(), 1u);
}

// The real process list, "kill" and launcher, with only time in the harness's hands.
TEST(Restart, RealGameIsKilledRelaunchedAndItsSessionRecorded) {
    MonitorHarness h;
    h.exe = h.game / "Wow";
    h.key = h.exe.string();
    install_fake_game(h.exe);
    const auto report = h.root / "report.txt";
    ScopedEnv report_env("FAKE_GAME_REPORT", report.c_str());
    ProcessReaper reaper;
    const auto is_running = [&] { return !find_game_processes(h.exe).empty(); };

    ASSERT_TRUE(launch_game_executable(h.exe));
    wait_for_report(report);
    const auto first = find_game_processes(h.exe);
    // Handed to the reaper before the assertion, because a failing ASSERT leaves the test at once.
    reaper.add(first);
    ASSERT_EQ(first.size(), 1u);
    h.check(is_running());

    h.advance(3min);
    // The old report has to go, or the wait after the relaunch could be met by the first game's
    // file.
    fs::remove(report);
    const auto result = restart_exe(h.monitor, h.key);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message, "Restarted. Killed 1 processes.");
    EXPECT_TRUE(wait_until_gone(h.exe).empty());
    h.check(is_running());  // the kill: no event

    h.run_spawned();
    wait_for_report(report);
    const auto second = find_game_processes(h.exe);
    reaper.add(second);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second, first);
    h.advance(3min);
    h.check(is_running());
    EXPECT_FALSE(h.monitor.is_restarting(h.key));

    ::kill(static_cast<pid_t>(second[0]), SIGKILL);
    EXPECT_TRUE(wait_until_gone(h.exe).empty());
    h.check(is_running());
    const auto events = h.sink.events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_TRUE(events[2].starts_with("session-ended ")) << events[2];
    const auto sessions = load_sessions_file(h.exe);
    ASSERT_TRUE(sessions && sessions->size() == 1u);
    // Three minutes before the restart and three after it count as one session, so 3 + 3 gives 6.0
    // and a single record.
    EXPECT_EQ((*sessions)[0].duration_minutes, 6.0);
}

}  // namespace
}  // namespace kestrova
