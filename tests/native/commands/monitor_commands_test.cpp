/*
 * Runs the session, monitoring and launch commands through a command channel against a temporary
 * game folder. The session tests write sessions.json by hand, call a command, and compare both the
 * reply and the bytes left on disk, because several cases must answer without touching the file.
 * The monitoring tests look into the channel's monitor, where entries are kept by executable path.
 * The fixture supplies the game folder, and a second folder without Data serves as the one to
 * refuse.
 */
#include <gtest/gtest.h>

#include "support/command_channel.hpp"
#include "support/fake_game.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

class MonitorCommands : public ::testing::Test {
  protected:
    // Data beside Wow.exe is what makes this a game folder; the refused folder in a later test has
    // the executable alone.
    MonitorCommands() {
        fs::create_directories(dir / "game/Data");
        write_file(exe, "MZ");
    }
    // Makes the file as stored, with an unknown field "extra" and no realmlist. Session i falls on
    // day i + 1 and lasts 60 + i minutes, so i = 2 gives 2024-01-03 and 62. The day has one digit
    // after the fixed zero, so count must not exceed 9.
    json sessions_file(int count) {
        json list = json::array();
        for (int i = 0; i < count; ++i) {
            list.push_back({{"startTime", "2024-01-0" + std::to_string(i + 1) + "T10:00:00.000Z"},
                            {"endTime", "2024-01-0" + std::to_string(i + 1) + "T11:00:00.000Z"},
                            {"durationMinutes", 60.0 + i},
                            {"extra", true}});
        }
        return list;
    }
    // Gives the sessions as the commands answer them: the unknown field is dropped and the absent
    // realmlist becomes an empty string. The numbers in keep are positions in the full list, so
    // expected(3, {0, 2}) holds days 01 and 03.
    json expected(int count, std::initializer_list<int> keep) {
        const auto all = sessions_file(count);
        json list = json::array();
        for (int i : keep) {
            auto session = all[static_cast<std::size_t>(i)];
            session.erase("extra");
            session["realmlist"] = "";
            list.push_back(session);
        }
        return list;
    }

    // exe and file are built from dir, so dir must stay declared before them.
    testing::TempDir dir;
    fs::path exe = dir / "game/Wow.exe";
    fs::path file = dir / "game/GameSessions/sessions.json";
    testing::CommandChannel channel;
};

TEST_F(MonitorCommands, LoadDeleteAndClearSessions) {
    const auto compact = sessions_file(3).dump();
    write_file(file, compact);
    EXPECT_EQ(channel.call("load_sessions", {{"exePath", exe.string()}}).payload, expected(3, {0, 1, 2}));

    // An index past the end answers the list and writes nothing.
    EXPECT_EQ(channel.call("delete_session", {{"exePath", exe.string()}, {"index", 3u}}).payload,
              expected(3, {0, 1, 2}));
    // A rewrite would show, since saving drops "extra" and adds realmlist; identical bytes mean
    // nothing was written.
    EXPECT_EQ(read_file(file), compact);

    // The index counts from zero, so 1 removes the session of day 02.
    EXPECT_EQ(channel.call("delete_session", {{"exePath", exe.string()}, {"index", 1u}}).payload,
              expected(3, {0, 2}));
    EXPECT_EQ(json::parse(read_file(file)), expected(3, {0, 2}));

    EXPECT_EQ(channel.call("clear_sessions", {{"exePath", exe.string()}}).payload, json::array());
    // Clearing leaves an empty list in the file and does not delete it.
    EXPECT_EQ(read_file(file), "[]");
}

TEST_F(MonitorCommands, MissingSessionsFileReadsAsEmptyAndCreatesTheFolder) {
    EXPECT_EQ(channel.call("load_sessions", {{"exePath", exe.string()}}).payload, json::array());
    // Loading has a side effect: it creates the folder, but not the file.
    EXPECT_TRUE(fs::is_directory(dir / "game/GameSessions"));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(MonitorCommands, DamagedFileReadsAsEmptyAndIsNotRewrittenByADelete) {
    // The entry has no durationMinutes, and the whole list then reads as empty. Index 0 is past
    // the end of an empty list, so the delete writes nothing and the damaged text is kept.
    write_file(file, R"([{"startTime":"a","endTime":"b"}])");
    EXPECT_EQ(channel.call("load_sessions", {{"exePath", exe.string()}}).payload, json::array());
    EXPECT_EQ(channel.call("delete_session", {{"exePath", exe.string()}, {"index", 0u}}).payload,
              json::array());
    EXPECT_EQ(read_file(file), R"([{"startTime":"a","endTime":"b"}])");
}

TEST_F(MonitorCommands, FileThatIsNotTextIsAReadErrorAndStaysUnchanged) {
    // The byte 0xff cannot occur in UTF-8. Unlike damaged JSON, which reads as empty, this must be
    // reported as an error.
    const std::string bytes = "[{\"startTime\":\"\xff\"}]";
    write_file(file, bytes);
    for (const auto& [name, arguments] : std::vector<std::pair<std::string, json>>{
             {"load_sessions", {{"exePath", exe.string()}}},
             {"delete_session", {{"exePath", exe.string()}, {"index", 0u}}}}) {
        const auto reply = channel.call(name, arguments);
        EXPECT_FALSE(reply.ok) << name;
        EXPECT_EQ(reply.payload.value("code", ""), "IO_ERROR") << name;
        EXPECT_EQ(reply.payload.value("message", ""), "stream did not contain valid UTF-8") << name;
    }
    EXPECT_EQ(read_file(file), bytes);
}

TEST_F(MonitorCommands, PathsOutsideAGameFolderAreRefused) {
    write_file(dir / "elsewhere/Wow.exe", "MZ");
    const auto outside = (dir / "elsewhere/Wow.exe").string();
    // The last entry starts inside the game folder and leaves it through "..", so the path has to
    // be resolved before it is judged.
    const std::vector<std::pair<std::string, json>> calls = {
        {"load_sessions", {{"exePath", outside}}},
        {"delete_session", {{"exePath", outside}, {"index", 0u}}},
        {"clear_sessions", {{"exePath", outside}}},
        {"start_process_monitoring", {{"exePath", outside}}},
        {"update_session_realmlist", {{"exePath", outside}, {"realmlist", "x"}}},
        {"restart_exe", {{"exePath", outside}}},
        {"launch_exe", {{"exePath", outside}}},
        {"load_sessions", {{"exePath", (dir / "game/../elsewhere/Wow.exe").string()}}},
    };
    for (const auto& [name, arguments] : calls) {
        const auto reply = channel.call(name, arguments);
        EXPECT_FALSE(reply.ok) << name;
        EXPECT_EQ(reply.payload.value("code", ""), "INVALID_PATH") << name;
    }
    // Loading creates this folder for a real game, so its absence shows that the refusal comes
    // before any work on disk.
    EXPECT_FALSE(fs::exists(dir / "elsewhere/GameSessions"));
}

TEST_F(MonitorCommands, MonitoringCommandsAnswerNull) {
    EXPECT_EQ(channel.call("stop_process_monitoring", {{"exePath", "/not/watched"}}).payload, nullptr);
    EXPECT_EQ(
        channel.call("update_session_realmlist", {{"exePath", exe.string()}, {"realmlist", nullptr}}).payload,
        nullptr);
    // The update alone creates the entry, before monitoring has started, and a null realmlist is
    // stored as an empty string.
    EXPECT_EQ(channel.monitor.entry(exe.string())->realmlist, "");
    EXPECT_EQ(
        channel.call("update_session_realmlist", {{"exePath", exe.string()}, {"realmlist", "a.b"}}).payload,
        nullptr);
    EXPECT_EQ(channel.monitor.entry(exe.string())->realmlist, "a.b");
    const auto started = channel.call("start_process_monitoring",
                                      {{"exePath", exe.string()}, {"serverId", "s1"}, {"intervalMs", 250u}});
    EXPECT_TRUE(started.ok);
    EXPECT_EQ(started.payload, nullptr);
    EXPECT_EQ(channel.monitor.entry(exe.string())->server_id, "s1");
    EXPECT_EQ(channel.call("stop_process_monitoring", {{"exePath", exe.string()}}).payload, nullptr);
}

// A game launched from the app is watched until it shows, even when its page is left at once.
TEST_F(MonitorCommands, LaunchIsNotedOnlyWhenTheGameStarted) {
    const auto game = dir / "game/Wow";
    write_file(game, "not a program");
    EXPECT_FALSE(channel.call("launch_exe", {{"exePath", game.string()}, {"serverData", nullptr}}).ok);
    EXPECT_FALSE(channel.monitor.entry(game.string()));

    testing::install_fake_game(game);
    const auto report = dir / "report.txt";
    // Set before the launch, because a child process receives its environment when it starts.
    testing::ScopedEnv report_env("FAKE_GAME_REPORT", report.c_str());
    testing::ProcessReaper reaper;
    EXPECT_TRUE(channel.call("launch_exe", {{"exePath", game.string()}, {"serverData", nullptr}}).ok);
    // The report shows that the fake game is up; searching for its processes earlier could find
    // none and leave it running.
    testing::wait_for_report(report);
    reaper.add(find_game_processes(game));
    EXPECT_TRUE(channel.monitor.entry(game.string())->launched_at);
}

}  // namespace
}  // namespace kestrova
