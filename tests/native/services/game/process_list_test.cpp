/*
 * Checks how a game's processes are picked from a process snapshot, and how that snapshot is read
 * from a proc tree. The search is fed handmade records, so its rules are tested without running
 * processes. The last test builds a fake proc folder, reads it into records and passes them to the
 * same search, which joins the two halves.
 */
#include "services/game/process_list.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// The cases pass name in lower case, the form read_process_snapshot gives it.
ProcessRecord record(std::uint32_t pid, std::string exe, std::string name, std::vector<std::string> cmd,
                     std::optional<std::string> cwd = std::nullopt) {
    ProcessRecord r;
    r.pid = pid;
    r.exe = std::move(exe);
    r.name = std::move(name);
    r.cmd = std::move(cmd);
    if (cwd) r.cwd = fs::path(*cwd);
    return r;
}

TEST(GameProcessSearch, StrictestMatchingPassDecides) {
    struct Case {
        std::string name;
        std::string game;
        std::vector<ProcessRecord> snapshot;
        std::vector<std::uint32_t> expected;
    };
    // Passes go from exact name to prefix to contains, and the first with a match ends the search:
    // Wow.exe picks pid 2 over WowLauncher.exe, while Wow-64 and WowClassic are both found because
    // no exact match exists. A Wine process is judged by its command line and working folder: pid
    // 9 gets the folder from cwd and the name from its Windows path, but pid 11 is left out since
    // its arguments never name the game.
    const std::vector<Case> cases = {
        {"native client by folder and file",
         "/games/wow/Wow",
         {record(7, "/games/wow/Wow", "wow", {"/games/wow/Wow"})},
         {7}},
        {"exact name beats prefix",
         "/games/wow/Wow.exe",
         {record(1, "/games/wow/WowLauncher.exe", "wowlauncher", {}),
          record(2, "/games/WoW/wow.EXE", "wow", {})},
         {2}},
        {"prefix pass finds launcher stub and client",
         "/games/wow/Wow.exe",
         {record(3, "/games/wow/Wow-64", "wow-64", {}), record(4, "/games/wow/WowClassic", "wowclassic", {})},
         {3, 4}},
        {"contains pass", "/games/wow/Wow.exe", {record(5, "/games/wow/bin/OldWow", "oldwow", {})}, {5}},
        {"sibling folder with a longer name never matches by folder",
         "/games/wow/Wow",
         {record(6, "/games/wow2/Wow", "wow", {"/games/wow2/Wow"})},
         {}},
        {"wine loader naming the game in its folder",
         "/games/wow/Wow.exe",
         {record(8, "/usr/bin/wine64", "wine64", {"/usr/bin/wine64", "/games/wow/Wow.exe"})},
         {8}},
        {"wine with a windows path, started in the game folder",
         "/games/wow/Wow.exe",
         {record(9, "/usr/lib/wine/wine64-preloader", "wow.exe", {"C:\\Program Files\\WoW\\Wow.exe"},
                 "/games/wow")},
         {9}},
        {"wine loader of a prefix meets the folder rule through drive_c",
         "/games/wow/Wow.exe",
         {record(10, "/opt/wine/bin/wine", "wine", {"wine", "/home/u/.wine/drive_c/x/Wow.exe"})},
         {10}},
        {"wine server of another prefix that never names the game",
         "/games/wow/Wow.exe",
         {record(11, "/usr/bin/wineserver", "wineserver", {"/usr/bin/wineserver", "/other/drive_c"},
                 "/games/wow")},
         {}},
        {"a process that looks like neither wine nor the game",
         "/games/wow/Wow.exe",
         {record(12, "/usr/bin/vim", "vim", {"vim", "/games/wow/Wow.exe"})},
         {}},
        {"working folder in a sibling folder is not the game folder",
         "/games/wow/Wow.exe",
         {record(13, "/usr/bin/wine", "wine", {"Wow.exe"}, "/games/wow2")},
         {}},
    };
    for (const auto& c : cases) EXPECT_EQ(find_game_processes(c.snapshot, c.game), c.expected) << c.name;
}

TEST(GameProcessSearch, MatchContextLowersAndStripsExe) {
    // Backslashes count as separators and the whole path is lowered, so spellings that differ only
    // in these compare equal.
    const auto context = match_context_for("/Games/WoW\\Sub/Wow.EXE");
    EXPECT_EQ(context.dir, "/games/wow/sub");
    EXPECT_EQ(context.file, "wow.exe");
    EXPECT_EQ(context.stem, "wow");
    // Only the .exe ending is cut, which leaves nothing of a file named just that.
    EXPECT_EQ(match_context_for("/g/.exe").stem, "");
    EXPECT_EQ(match_context_for("/g/a.exe").stem, "a");
    EXPECT_EQ(match_context_for("/g/Wow").stem, "wow");
}

TEST(ProcessSnapshot, ReadsAFakeProcTreeAndSkipsUnreadableProcesses) {
    TempDir proc;
    fs::create_directories(proc / "42");
    // The links may dangle: the paths they hold are what gets recorded.
    fs::create_symlink("/games/wow/Wow.exe", proc / "42/exe");
    fs::create_symlink("/games/wow", proc / "42/cwd");
    write_file(proc / "42/comm", "Wow.exe\n");
    // Arguments end in NUL bytes, which are appended as characters because a plain string literal
    // would be cut at the first one.
    write_file(proc / "42/cmdline", std::string("wine64") + '\0' + "C:\\Wow.exe" + '\0');
    fs::create_directories(proc / "43");  // a kernel thread or another user's process: no exe link
    write_file(proc / "43/comm", "kthreadd\n");
    // Has an exe link but no number for a name, so it must not become a record.
    fs::create_directories(proc / "self");
    fs::create_symlink("/bin/sh", proc / "self/exe");
    fs::create_directories(proc / "44");
    // Only exe is there; the missing comm, cmdline and cwd give empty fields, not a dropped
    // process.
    fs::create_symlink("/bin/sh", proc / "44/exe");

    const auto records = read_process_snapshot(proc.path());
    ASSERT_EQ(records.size(), 2u);
    // Directory listings have no fixed order, so the two records are told apart by pid.
    const auto& game = records[0].pid == 42 ? records[0] : records[1];
    const auto& shell = records[0].pid == 42 ? records[1] : records[0];
    EXPECT_EQ(game.exe, "/games/wow/Wow.exe");
    EXPECT_EQ(game.name, "wow.exe");
    EXPECT_EQ(game.cmd, (std::vector<std::string>{"wine64", "C:\\Wow.exe"}));
    EXPECT_EQ(game.cwd, fs::path("/games/wow"));
    EXPECT_EQ(shell.pid, 44u);
    EXPECT_EQ(shell.name, "");
    EXPECT_TRUE(shell.cmd.empty());
    EXPECT_FALSE(shell.cwd);
    EXPECT_EQ(find_game_processes(records, "/games/wow/Wow.exe"), (std::vector<std::uint32_t>{42}));
}

}  // namespace
}  // namespace kestrova
