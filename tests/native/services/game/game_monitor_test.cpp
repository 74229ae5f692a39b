/*
 * Drives GameMonitor through status events, play sessions, restoring Config.wtf and restarts,
 * mostly on a harness with a scripted clock and running flag. Tests either call check directly, or
 * queue a watch with start and let run_spawned execute it, with at_waits changing the world
 * between two checks. A session runs from the first sighting to the last one, so the clock must
 * move between checks for it to have a length. Expected events are compared as whole strings and
 * in order. One test uses real processes and the real process list instead.
 */
#include "services/game/game_monitor.hpp"

#include <gtest/gtest.h>

#include <signal.h>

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
using testing::read_file;
using testing::ScopedEnv;
using testing::wait_for_report;
using testing::wait_until_gone;
using testing::write_file;
namespace fs = std::filesystem;

// Runs `steps` at the watch task's successive waits, one a wait. A task that waits more often than
// scripted fails the test, and its game is ended so a watch that never ends cannot hang it.
void at_waits(MonitorHarness& h, std::vector<std::function<void()>> steps) {
    // Assigning on_wait replaces an earlier script and starts counting from its first step. The
    // index moves on before the step runs, so a step that itself causes a wait gets the following
    // step and not itself again.
    h.on_wait = [&h, steps = std::move(steps), next = std::size_t{0}]() mutable {
        if (next < steps.size()) return steps[next++]();
        ADD_FAILURE() << "the watch went on after its last scripted wait";
        // Four things can keep a watch alive, and these lines remove them in turn: a running game,
        // a launch still inside its sighting window, a restart mark and a page that is still
        // shown.
        h.running = false;
        h.advance(kLaunchSightingWindow);
        h.monitor.unmark_restarting(h.key);
        h.monitor.stop(h.key);
    };
}

// Builds the text the sink is expected to hold for one status event: the event name, a space and
// the payload. A null server id stands for a check made without one.
std::string status(const std::string& exe, const json& server_id, bool running) {
    json payload = json::object();
    payload["exePath"] = exe;
    payload["serverId"] = server_id;
    payload["running"] = running;
    return "process-status-update " + payload.dump();
}

std::string session_ended(const std::string& exe, const json& server_id, const json& session) {
    json payload = json::object();
    payload["exePath"] = exe;
    payload["serverId"] = server_id;
    payload["session"] = session;
    return "session-ended " + payload.dump();
}

json session(std::string start, std::string end, double minutes, std::string realmlist) {
    return play_session_to_json({std::move(start), std::move(end), minutes, std::move(realmlist)});
}

TEST(GameMonitorInterval, DefaultsAndFloor) {
    const std::vector<std::pair<std::optional<std::uint64_t>, std::chrono::milliseconds>> cases = {
        {std::nullopt, 5000ms}, {0, 1000ms}, {250, 1000ms}, {1000, 1000ms}, {3000, 3000ms}};
    for (const auto& [given, expected] : cases) EXPECT_EQ(GameMonitor::interval_for(given), expected);
    // The largest value does not fit a signed 64-bit count of milliseconds, so it must be capped
    // before conversion; the cap is one day.
    EXPECT_EQ(GameMonitor::interval_for(UINT64_MAX), std::chrono::milliseconds(24h));
}

TEST(GameMonitor, ShortGameGivesStatusEventsOnly) {
    MonitorHarness h;
    h.check(false);
    h.check(true);
    // One second short of five minutes: the checks still send their status events, but no session
    // is written.
    h.advance(4min + 59s);
    h.check(true);
    h.check(false);
    EXPECT_EQ(h.sink.events(),
              (std::vector<std::string>{status(h.key, nullptr, false), status(h.key, nullptr, true),
                                        status(h.key, nullptr, true), status(h.key, nullptr, false)}));
    EXPECT_FALSE(fs::exists(h.game / "GameSessions/sessions.json"));
}

TEST(GameMonitor, FiveMinuteGameIsRecordedEndingWhenLastSeen) {
    MonitorHarness h;
    // The first check sees the game at 10:00:00 and the second at 10:05:00. The third, at
    // 10:05:40, finds it gone and records the end as 10:05:00, the last sighting. Exactly five
    // minutes is enough to be recorded. The game is over by then but the page is still shown, so
    // the watch goes on until the third wait stops it.
    at_waits(h, {[&] {
                     h.monitor.set_realmlist(h.key, "logon.example");
                     h.advance(5min);
                 },
                 [&] {
                     h.advance(40s);  // the end is noticed later than it happened
                     h.running = false;
                 },
                 [&] { h.monitor.stop(h.key); }});
    h.monitor.start(h.key, "srv-1", 3000, h.sink);
    // The watch is only queued by start, so setting the flag afterwards still comes before its
    // first check.
    h.running = true;
    h.run_spawned();
    EXPECT_EQ(h.waits, (std::vector<std::chrono::milliseconds>{3000ms, 3000ms, 3000ms}));

    const auto recorded =
        session("2024-03-01T10:00:00.000Z", "2024-03-01T10:05:00.000Z", 5.0, "logon.example");
    EXPECT_EQ(h.sink.events(), (std::vector<std::string>{
                                   status(h.key, "srv-1", true), status(h.key, "srv-1", true),
                                   session_ended(h.key, "srv-1", recorded), status(h.key, "srv-1", false)}));
    EXPECT_EQ(read_file(h.game / "GameSessions/sessions.json"),
              "[\n  {\n    \"startTime\": \"2024-03-01T10:00:00.000Z\",\n    \"endTime\": "
              "\"2024-03-01T10:05:00.000Z\",\n    \"durationMinutes\": 5.0,\n    \"realmlist\": "
              "\"logon.example\"\n  }\n]");
}

// Play, leave the page at once, come back after an hour: the hour is recorded, and the game folder
// gets its Config.wtf back when the game ends, whether or not its page is shown.
TEST(GameMonitor, LeavingThePageKeepsWatchingARunningGameUntilItEnds) {
    MonitorHarness h;
    write_file(h.game / "WTF/Config.wtf", "in game");
    write_file(h.game / "WTF/Config.wtf.backup", "saved");
    // The stop comes while the game runs, so the watch carries on. It sees the game at 11:00:00,
    // finds it gone three seconds later, records 60 minutes and ends without a further wait.
    at_waits(h, {[&] {
                     h.monitor.stop(h.key);  // the user opens Settings
                     h.advance(60min);
                 },
                 [&] {
                     h.advance(3s);
                     h.running = false;
                 }});
    h.monitor.start(h.key, "srv-1", 3000, h.sink);
    h.running = true;
    h.run_spawned();  // returns once the watch has ended on its own

    EXPECT_EQ(h.waits.size(), 2u);
    const auto sessions = load_sessions_file(h.exe);
    ASSERT_TRUE(sessions && sessions->size() == 1u);
    EXPECT_EQ((*sessions)[0].start_time, "2024-03-01T10:00:00.000Z");
    EXPECT_EQ((*sessions)[0].end_time, "2024-03-01T11:00:00.000Z");
    EXPECT_EQ((*sessions)[0].duration_minutes, 60.0);
    EXPECT_EQ(read_file(h.game / "WTF/Config.wtf"), "saved");
    EXPECT_EQ(h.sink.events().back(), status(h.key, "srv-1", false));

    // Coming back starts a fresh watch, which reports at once.
    h.running = false;
    // Replaces the used-up script, which would fail the test at the next wait. The waits list
    // keeps growing, so the fresh watch brings it from two to three.
    at_waits(h, {[&] { h.monitor.stop(h.key); }});
    h.monitor.start(h.key, "srv-1", 3000, h.sink);
    h.run_spawned();
    EXPECT_EQ(h.waits.size(), 3u);
}

TEST(GameMonitor, LaunchedGameIsWatchedThoughItsPageIsLeftBeforeItShows) {
    MonitorHarness h;
    h.monitor.note_launch(h.key);
    // The first check sees no game, and the page is left during the first wait. The game appears
    // one second before the sighting window closes, so the launch note has kept the watch alive
    // until then. The session starts at that sighting, which is why it has 30 minutes and not the
    // waiting time as well.
    at_waits(h, {[&] {
                     h.monitor.stop(h.key);  // left at once; Wine is still starting the game
                     h.advance(kLaunchSightingWindow - 1s);
                     h.running = true;
                 },
                 [&] { h.advance(30min); },
                 [&] { h.running = false; }});
    h.monitor.start(h.key, "srv-1", 3000, h.sink);
    h.run_spawned();

    const auto sessions = load_sessions_file(h.exe);
    ASSERT_TRUE(sessions && sessions->size() == 1u);
    EXPECT_EQ((*sessions)[0].duration_minutes, 30.0);
}

TEST(GameMonitor, LeftPageEndsItsWatchWhenNoGameIsInPlay) {
    struct Case {
        const char* name;
        bool launched;
        std::chrono::steady_clock::duration unseen_for;
        std::size_t checks;
    };
    // Without a launch, the stop ends the watch right after its first wait, so one check has
    // reported. With a launch noted, a second check is made once the window has passed, and that
    // one finds nothing left to wait for.
    const std::vector<Case> cases = {
        {"nothing launched: at once", false, 0s, 1},
        {"a launch that never shows: after the sighting window", true, kLaunchSightingWindow, 2},
    };
    for (const auto& c : cases) {
        MonitorHarness h;
        if (c.launched) h.monitor.note_launch(h.key);
        at_waits(h, {[&] {
                         h.monitor.stop(h.key);
                         h.advance(c.unseen_for);
                     }});
        h.monitor.start(h.key, "srv-1", 3000, h.sink);
        h.run_spawned();
        EXPECT_EQ(h.sink.events().size(), c.checks) << c.name;
        EXPECT_EQ(h.waits.size(), 1u) << c.name;
        EXPECT_FALSE(h.monitor.entry(h.key)->running) << c.name;
    }
}

TEST(GameMonitor, StopDuringARestartWaitsForTheRelaunchedGame) {
    MonitorHarness h;
    h.check(true);
    h.advance(6min);
    h.monitor.mark_restarting(h.key);
    h.check(false);  // the kill
    h.monitor.relaunch_after(h.key, 1000ms, [] { return Result<void>{}; });
    // Takes the relaunch task out of the queue, so that run_spawned starts only the watch and the
    // script decides when the relaunch happens.
    auto relaunch = std::move(h.spawned.front());
    h.spawned.clear();
    // The game was first seen at 10:00 and killed at 10:06. The second step runs the relaunch,
    // whose 1000 ms wait uses up the empty third step, and then moves the clock to 10:10 with the
    // game running. The last sighting is therefore 10:10 and the session has 10 minutes, with the
    // gap included. The nested wait also explains the 1000 ms entry between the 3000 ms ones.
    at_waits(h, {[&] { h.monitor.stop(h.key); },  // killed, not yet relaunched: still in play
                 [&] {
                     relaunch();  // its own wait is the next step
                     h.advance(4min);
                     h.running = true;
                 },
                 [] {},
                 [&] { h.running = false; }});
    h.monitor.start(h.key, std::nullopt, 3000, h.sink);
    h.run_spawned();

    EXPECT_EQ(h.waits, (std::vector<std::chrono::milliseconds>{3000ms, 3000ms, 1000ms, 3000ms}));
    const auto sessions = load_sessions_file(h.exe);
    ASSERT_TRUE(sessions && sessions->size() == 1u);
    EXPECT_EQ((*sessions)[0].duration_minutes, 10.0);
}

// The launch starts the game by its resolved path; the monitor, given the path through the link,
// must still see it: running, then its session recorded and Config.wtf put back.
TEST(GameMonitor, GameInALinkedFolderIsSeenByTheRealProcessList) {
    MonitorHarness h;
    const auto real = h.root / "disk/wow-3.3.5";
    fs::create_directories(real / "Data");
    fs::create_directories(real / "Interface/AddOns");
    write_file(real / "WTF/Config.wtf", "SET gxApi \"GL\"");
    install_fake_game(real / "Wow");
    fs::create_directories(h.root / "games");
    fs::create_directory_symlink(real, h.root / "games/wow");
    const auto linked = (h.root / "games/wow/Wow").string();
    const auto report = h.root / "report.txt";
    ScopedEnv report_env("FAKE_GAME_REPORT", report.c_str());
    ProcessReaper reaper;

    auto seams = h.seams();
    seams.is_running = nullptr;  // the real process list
    GameMonitor monitor(std::move(seams));

    ASSERT_TRUE(launch_exe(linked, nullptr));
    wait_for_report(report);
    const auto ids = find_game_processes(real / "Wow");
    reaper.add(ids);
    ASSERT_EQ(ids.size(), 1u);
    // The launch has already saved a backup, so this change must be gone once the monitor has
    // noticed the end.
    write_file(real / "WTF/Config.wtf", "changed by the game");

    monitor.check_once(linked, h.sink);
    // Only the harness clock moves; the real process runs for a moment but is recorded with six
    // minutes.
    h.advance(6min);
    monitor.check_once(linked, h.sink);
    ::kill(static_cast<pid_t>(ids[0]), SIGKILL);
    // A killed process can stay in the process list for a short time, and a check made too early
    // would still count it as running.
    ASSERT_TRUE(wait_until_gone(real / "Wow").empty());
    monitor.check_once(linked, h.sink);

    const auto events = h.sink.events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], status(linked, nullptr, true));
    EXPECT_TRUE(events[2].starts_with("session-ended ")) << events[2];
    EXPECT_EQ(events[3], status(linked, nullptr, false));
    // Read through the real path, which shows that the session written by way of the link landed
    // in the same folder.
    const auto sessions = load_sessions_file(real / "Wow");
    ASSERT_TRUE(sessions && sessions->size() == 1u);
    EXPECT_EQ((*sessions)[0].duration_minutes, 6.0);
    EXPECT_EQ(read_file(real / "WTF/Config.wtf"), "SET gxApi \"GL\"");
    EXPECT_FALSE(fs::exists(real / "WTF/Config.wtf.backup"));
}

TEST(GameMonitor, DurationIsRoundedToHundredths) {
    // 740,700 ms is 12.345 minutes and rounds up to 12.35, while 740,694 ms is 12.3449 and rounds
    // down. 361,000 ms is 6.0166... and becomes 6.02.
    const std::vector<std::pair<std::chrono::milliseconds, double>> cases = {
        {740'700ms, 12.35}, {740'694ms, 12.34}, {300'000ms, 5.0}, {361'000ms, 6.02}};
    for (const auto& [played, minutes] : cases) {
        MonitorHarness h;
        h.check(true);
        h.advance(played);
        h.check(true);
        h.check(false);
        const auto sessions = load_sessions_file(h.exe);
        ASSERT_TRUE(sessions && sessions->size() == 1u) << played.count();
        EXPECT_EQ((*sessions)[0].duration_minutes, minutes) << played.count();
    }
    EXPECT_EQ(round_minutes(12.345), 12.35);
    EXPECT_EQ(round_minutes(12.3449), 12.34);
}

TEST(GameMonitor, RestartKeepsTheSessionAcrossTheKill) {
    MonitorHarness h;
    write_file(h.game / "WTF/Config.wtf", "in game");
    write_file(h.game / "WTF/Config.wtf.backup", "saved");
    h.check(true);
    h.advance(6min);
    h.monitor.mark_restarting(h.key);
    h.check(false);  // the kill: no event, no restore
    EXPECT_EQ(h.sink.events().size(), 1u);
    EXPECT_EQ(read_file(h.game / "WTF/Config.wtf"), "in game");

    h.monitor.relaunch_after(h.key, 1000ms, [] { return Result<void>{}; });
    h.run_spawned();
    EXPECT_EQ(h.waits, (std::vector<std::chrono::milliseconds>{1000ms}));
    // The harness's wait does not move the clock, so the second that the relaunch waited is added
    // by hand.
    h.advance(1s);
    h.check(true);
    EXPECT_FALSE(h.monitor.is_restarting(h.key));
    h.advance(2min);
    h.check(true);
    h.check(false);

    // 6 min + 1 s + 2 min is 481 seconds, or 8.0166... minutes, recorded as 8.02. The start is the
    // one from before the kill, so the restart has not split the session.
    const auto recorded = session("2024-03-01T10:00:00.000Z", "2024-03-01T10:08:01.000Z", 8.02, "");
    EXPECT_EQ(h.sink.events(),
              (std::vector<std::string>{status(h.key, nullptr, true), status(h.key, nullptr, true),
                                        status(h.key, nullptr, true), session_ended(h.key, nullptr, recorded),
                                        status(h.key, nullptr, false)}));
    EXPECT_EQ(read_file(h.game / "WTF/Config.wtf"), "saved");
}

TEST(GameMonitor, RelaunchNoCheckNoticedStillEndsTheMark) {
    MonitorHarness h;
    h.check(true);
    h.monitor.mark_restarting(h.key);
    h.monitor.relaunch_after(h.key, 1000ms, [] { return Result<void>{}; });
    h.run_spawned();
    // A successful relaunch does not clear the mark by itself; the next check that sees the game
    // running does. Here no check ever saw the game gone in between.
    EXPECT_TRUE(h.monitor.is_restarting(h.key));
    h.advance(6min);
    h.check(true);
    EXPECT_FALSE(h.monitor.is_restarting(h.key));
    h.check(false);  // a real end after the restart is recorded
    EXPECT_EQ(h.sink.events().back(), status(h.key, nullptr, false));
    EXPECT_TRUE(fs::exists(h.game / "GameSessions/sessions.json"));
}

TEST(GameMonitor, FailedRelaunchEndsTheOpenSession) {
    MonitorHarness h;
    write_file(h.game / "WTF/Config.wtf", "in game");
    // The backup's name differs in case from the one used elsewhere. It must still be found,
    // copied back into Config.wtf and then removed.
    write_file(h.game / "WTF/config.wtf.backup", "saved");
    h.check(true);
    h.advance(6min);
    h.check(true);
    h.monitor.mark_restarting(h.key);
    h.check(false);
    h.monitor.relaunch_after(h.key, 1000ms, [] { return Result<void>(fail("LAUNCH_FAILED", "gone")); });
    h.run_spawned();
    // No new game will come, so the failure itself lifts the mark. The next check can then report
    // the end that the mark had held back, closing the session at its last sighting.
    EXPECT_FALSE(h.monitor.is_restarting(h.key));
    h.advance(5s);
    h.check(false);
    const auto events = h.sink.events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_TRUE(events[2].starts_with("session-ended ")) << events[2];
    EXPECT_EQ(events[3], status(h.key, nullptr, false));
    EXPECT_EQ(read_file(h.game / "WTF/Config.wtf"), "saved");
    EXPECT_FALSE(fs::exists(h.game / "WTF/config.wtf.backup"));
}

TEST(GameMonitor, SecondStartEndsTheFirstTask) {
    MonitorHarness h;
    at_waits(h, {[&] {
        h.running = false;
        h.monitor.stop(h.key);
    }});
    h.running = true;
    h.monitor.start(h.key, "first", std::nullopt, h.sink);
    // Both tasks are queued before either runs. The first finds itself replaced and leaves without
    // an event or a wait, so only "second" shows up in the events and there is a single wait of
    // 5000 ms, the default interval.
    h.monitor.start(h.key, "second", std::nullopt, h.sink);
    h.run_spawned();
    // The left page's watch reports the game's end before it goes.
    EXPECT_EQ(h.sink.events(),
              (std::vector<std::string>{status(h.key, "second", true), status(h.key, "second", false)}));
    EXPECT_EQ(h.waits, (std::vector<std::chrono::milliseconds>{5000ms}));
}

TEST(GameMonitor, StopOfAnUnwatchedExecutableDoesNothing) {
    MonitorHarness h;
    h.monitor.stop("/nowhere/Wow.exe");
    // Stopping must not create an entry for a path that was never watched.
    EXPECT_FALSE(h.monitor.entry("/nowhere/Wow.exe"));
    EXPECT_TRUE(h.sink.events().empty());
}

TEST(GameMonitor, DamagedSessionsFileIsKeptAside) {
    MonitorHarness h;
    // Valid JSON, but the entry lacks its duration and realm list. Loading answers with an empty
    // list instead of an error, and leaves the file where it is until a session has to be written.
    const std::string damaged = R"([{"startTime":"a","endTime":"b"}])";
    write_file(h.game / "GameSessions/sessions.json", damaged);
    const auto loaded = load_sessions_file(h.exe);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->empty());
    h.check(true);
    h.advance(7min);
    h.check(true);
    h.check(false);

    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(h.game / "GameSessions")) {
        // The name continues after this prefix, so the folder is searched for it. Exactly one such
        // file must hold the old bytes unchanged, while sessions.json starts over with only the
        // new session.
        if (entry.path().filename().string().starts_with("sessions.json.damaged-"))
            aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_file(aside[0]), damaged);
    const auto sessions = load_sessions_file(h.exe);
    ASSERT_TRUE(sessions);
    ASSERT_EQ(sessions->size(), 1u);
    EXPECT_EQ((*sessions)[0].duration_minutes, 7.0);
}

TEST(IsoUtc, FormatsWholeSecondsOfTheGregorianCalendar) {
    using std::chrono::sys_days;
    using std::chrono::system_clock;
    // Times before 1970 are raised to the epoch, and fractions are cut off, not rounded:
    // 23:59:59.999 stays on 29 February. The year 2000 has a leap day, so its 1 March checks the
    // 400-year rule, and the last case adds 86,399 seconds to reach the final second of its day.
    const std::vector<std::pair<system_clock::time_point, std::string>> cases = {
        {system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
        {system_clock::time_point{} - 5s, "1970-01-01T00:00:00.000Z"},
        {sys_days{std::chrono::year{2024} / 2 / 29} + 23h + 59min + 59s + 999ms, "2024-02-29T23:59:59.000Z"},
        {sys_days{std::chrono::year{2000} / 3 / 1}, "2000-03-01T00:00:00.000Z"},
        {sys_days{std::chrono::year{2199} / 12 / 31} + 86'399s, "2199-12-31T23:59:59.000Z"},
    };
    for (const auto& [time, text] : cases) EXPECT_EQ(format_iso_utc(time), text);
}

}  // namespace
}  // namespace kestrova
