/*
 * Checks the launch from path to running process: cutting a Wine prefix out of a path, choosing a
 * Wine program, filtering the environment and starting the game. The first parts run on plain
 * values and a FakeLookup, so the host's own Wine has no say. The launch tests start a fake game
 * that writes its arguments, folder, streams and environment to the file named by
 * FAKE_GAME_REPORT. They wait for that report before looking at the process list, and hand the ids
 * they find to the reaper.
 */
#include "services/game/game_launch.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "services/game/process_list.hpp"
#include "support/fake_game.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

using testing::install_fake_game;
using testing::ProcessReaper;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::wait_for_report;
using testing::write_file;
namespace fs = std::filesystem;

TEST(WinePrefix, CutsAtTheFirstDriveCComponent) {
    // The match ignores case, takes backslashes as separators and needs the whole component, so
    // drive_copy and drive_c_old do not count. A drive_c directly under the root gives an empty
    // prefix, which is distinct from nullopt, the answer for a path without one.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"/home/u/.wine/drive_c/Games/WoW/Wow.exe", "/home/u/.wine"},
        {"/home/u/.wine/DRIVE_C/Games/WoW/Wow.exe", "/home/u/.wine"},
        {"/home/u/Pfx\\drive_c\\WoW\\Wow.exe", "/home/u/Pfx"},
        {"/drive_c/WoW/Wow.exe", ""},
        {"/games/wow/Wow.exe", std::nullopt},
        {"/games/drive_copy/Wow.exe", std::nullopt},
        {"/games/drive_c_old/x/drive_c/Wow.exe", "/games/drive_c_old/x"},
    };
    for (const auto& [path, prefix] : cases) EXPECT_EQ(wineprefix_for(path), prefix) << path;
}

// A lookup over a fixed environment, a set of existing files and answers of "which".
struct FakeLookup {
    FakeLookup() = default;
    FakeLookup(std::map<std::string, std::string> env_values, std::set<std::string> existing,
               std::map<std::string, std::string> which_answers)
        : env(std::move(env_values)), files(std::move(existing)), which(std::move(which_answers)) {}

    std::map<std::string, std::string> env;
    std::set<std::string> files;
    std::map<std::string, std::string> which;
    std::vector<std::string> asked_which;

    // The three functions capture this, so the FakeLookup must outlive the returned lookup and
    // must not be moved while it is in use. The method is not const because the last function
    // records its questions in asked_which.
    WineLookup lookup() {
        return {
            [this](const char* name) -> std::optional<std::string> {
                if (auto it = env.find(name); it != env.end()) return it->second;
                return std::nullopt;
            },
            [this](const fs::path& path) { return files.contains(path.string()); },
            [this](std::string_view program) -> std::optional<std::string> {
                asked_which.emplace_back(program);
                if (auto it = which.find(std::string(program)); it != which.end()) return it->second;
                return std::nullopt;
            },
        };
    }
};

TEST(WineLocator, FollowsTheSearchOrder) {
    struct Case {
        std::string name;
        FakeLookup fake;
        std::optional<std::string> expected;
    };
    // WINE is taken first, but only if the file exists. Then wine64 goes before wine, both among
    // the fixed paths and in the "which" answers. The staging folder counts for wine alone, so a
    // wine64 there on its own finds nothing.
    std::vector<Case> cases = {
        {"WINE wins", {{{"WINE", "/x/wine"}}, {"/x/wine", "/usr/bin/wine64"}, {}}, "/x/wine"},
        {"missing WINE is passed over", {{{"WINE", "/x/gone"}}, {"/usr/bin/wine"}, {}}, "/usr/bin/wine"},
        {"wine64 before wine", {{}, {"/usr/bin/wine", "/usr/bin/wine64"}, {}}, "/usr/bin/wine64"},
        {"staging only for wine", {{}, {"/opt/wine-staging/bin/wine"}, {}}, "/opt/wine-staging/bin/wine"},
        {"staging wine64 is not a candidate", {{}, {"/opt/wine-staging/bin/wine64"}, {}}, std::nullopt},
        {"home local bin",
         {{{"HOME", "/home/u"}}, {"/home/u/.local/bin/wine"}, {}},
         "/home/u/.local/bin/wine"},
        {"which wine64 first", {{}, {}, {{"wine64", "/w/wine64"}, {"wine", "/w/wine"}}}, "/w/wine64"},
        {"which wine", {{}, {}, {{"wine", "/w/wine"}}}, "/w/wine"},
        {"nothing", {{{"HOME", "/home/u"}}, {}, {}}, std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(find_wine(c.fake.lookup()), c.expected) << c.name;
}

TEST(WineLocator, WhichIsOnlyAskedWhenNoFileMatched) {
    FakeLookup fake{{}, {"/usr/local/bin/wine"}, {{"wine64", "/w/wine64"}}};
    EXPECT_EQ(find_wine(fake.lookup()), "/usr/local/bin/wine");
    // Checks that the question was not even put; the path alone would only show that its answer
    // was not used.
    EXPECT_TRUE(fake.asked_which.empty());
}

TEST(GameEnvironment, DropsOurKeysAndTokensAndSetsThePrefix) {
    // The list ends with a null pointer, as environ does. Names starting with KESTROVA_,
    // GITHUB_TOKEN and a name ending in _API_KEY are dropped while the rest keep their order. A
    // given prefix replaces the inherited WINEPREFIX and goes last; without one, the inherited
    // value stays in place.
    const char* environment[] = {
        "PATH=/usr/bin", "KESTROVA_WP_API_KEY=k1", "KESTROVA_SETUP=1", "GITHUB_TOKEN=t",
        "MY_API_KEY=k2", "WINEPREFIX=/old",        "HOME=/home/u",     nullptr};
    EXPECT_EQ(game_environment(environment, "/pfx"),
              (std::vector<std::string>{"PATH=/usr/bin", "HOME=/home/u", "WINEPREFIX=/pfx"}));
    EXPECT_EQ(game_environment(environment, std::nullopt),
              (std::vector<std::string>{"PATH=/usr/bin", "WINEPREFIX=/old", "HOME=/home/u"}));
}

class GameLaunch : public ::testing::Test {
  protected:
    // These folders make game pass as a game folder, and deDE is the locale that later receives a
    // realm list. No executable is installed here, so a test can also check the case where it is
    // absent.
    GameLaunch() {
        fs::create_directories(game / "Data/deDE");
        fs::create_directories(game / "Interface/AddOns");
    }
    // Waits for the fake game's report and returns what follows the prefix on the matching lines,
    // one per line. An empty string means that no line matched.
    std::string report_lines(const std::string& prefix) {
        std::string out;
        std::istringstream in(wait_for_report(report));
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with(prefix)) out += line.substr(prefix.size()) + "\n";
        }
        return out;
    }

    // Declaration order matters: game and report are built from root, and report_env from report.
    // Destruction runs in reverse, so the reaper goes first and the temp folder last.
    TempDir root;
    fs::path game = root / "game";
    fs::path report = root / "report.txt";
    ScopedEnv report_env{"FAKE_GAME_REPORT", report.c_str()};
    ProcessReaper reaper;
};

TEST_F(GameLaunch, RefusesPathsOutsideAGameFolder) {
    install_fake_game(root / "elsewhere/Wow");
    // The first two paths name an executable that exists, so it is the folder that is refused,
    // also when it is reached by ".." from inside the game. The last two lie in a game folder but
    // name nothing, or a directory, and get a different code.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {(root / "elsewhere/Wow").string(), "INVALID_PATH"},
        {(game / "../elsewhere/Wow").string(), "INVALID_PATH"},
        {"relative/Wow", "INVALID_PATH"},
        {(game / "Wow").string(), "NOT_FOUND"},
        {(game / "Data").string(), "NOT_FOUND"},
    };
    for (const auto& [path, code] : cases) {
        const auto result = launch_exe(path, nullptr);
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error().code, code) << path;
    }
}

TEST_F(GameLaunch, WindowsExecutableWithoutWineIsReported) {
    write_file(game / "Wow.EXE", "MZ");
    // The empty lookup finds no Wine even on a machine that has it. The temporary lives until the
    // whole call expression ends, so the functions pointing into it stay valid during the launch.
    const auto result = launch_game_executable(game / "Wow.EXE", FakeLookup{}.lookup());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "WINE_MISSING");
    EXPECT_EQ(result.error().message,
              "Wine is required to launch World of Warcraft on Linux. Install wine64 and try again.");
}

TEST_F(GameLaunch, UnstartableProgramIsALaunchFailure) {
    // Without the .exe suffix the file is taken for a native client, so the empty lookup does not
    // lead to WINE_MISSING and the failure comes from the start itself.
    write_file(game / "Wow", "not a program");
    const auto result = launch_game_executable(game / "Wow", FakeLookup{}.lookup());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "LAUNCH_FAILED");
}

TEST_F(GameLaunch, StartsANativeClientFromItsFolderWithTheRealmListWritten) {
    install_fake_game(game / "Wow");
    write_file(game / "WTF/Config.wtf", "SET gxApi \"GL\"");
    ScopedEnv secret("KESTROVA_GITHUB_TOKEN", "must-not-leak");
    const json server = {
        {"s_dir", game.string()}, {"s_version", "mop"}, {"s_realmlist", "logon.example"}, {"x", 1}};

    ASSERT_TRUE(launch_exe((game / "Wow").string(), server));

    EXPECT_EQ(report_lines("arg:"), (game / "Wow").string() + "\n");
    EXPECT_EQ(report_lines("cwd:"), game.string() + "\n");
    EXPECT_EQ(report_lines("stream:"), "/dev/null\n/dev/null\n/dev/null\n");
    EXPECT_EQ(report_lines("open-fd:"), "");
    EXPECT_EQ(report_lines("env:KESTROVA_"), "");
    EXPECT_EQ(read_file(game / "Data/deDE/realmlist.wtf"), "set realmlist logon.example\n");
    const std::string rewritten = "SET gxApi \"GL\"\nSET portal \"logon.example\"";
    EXPECT_EQ(read_file(game / "WTF/Config.wtf"), rewritten);
    // The backup holds the text with the new portal line, not the text from before the launch.
    // Putting it back after the game therefore keeps the realm list.
    EXPECT_EQ(read_file(game / "WTF/Config.wtf.backup"), rewritten);

    const auto ids = find_game_processes(game / "Wow");
    reaper.add(ids);
    EXPECT_EQ(ids.size(), 1u);
}

TEST_F(GameLaunch, BadRealmListIsSkippedButTheGameStarts) {
    install_fake_game(game / "Wow");
    write_file(game / "WTF/Config.wtf", "SET a \"1\"");
    // Placed in a quoted portal line, this value would close the quote after x and add a second
    // line, SET b "2". The file must stay exactly as it was.
    const json server = {
        {"s_dir", game.string()}, {"s_version", "legion"}, {"s_realmlist", "x\"\nSET b \"2"}};
    ASSERT_TRUE(launch_exe((game / "Wow").string(), server));
    reaper.add(find_game_processes(game / "Wow"));
    EXPECT_FALSE(report_lines("arg:").empty());
    EXPECT_EQ(read_file(game / "WTF/Config.wtf"), "SET a \"1\"");
}

// The realm list step writes only into a game folder: a record naming the home folder or any other
// folder outside a game leaves it untouched, and the game still starts.
TEST_F(GameLaunch, RealmListStepWritesOnlyIntoAGameFolder) {
    install_fake_game(game / "Wow");
    fs::create_directories(root / "home");
    fs::create_directories(root / "plain/Docs");
    ScopedEnv home("HOME", (root / "home").c_str());
    for (const auto& folder : {root / "home", root / "plain", root / "plain/Docs"}) {
        SCOPED_TRACE(folder.string());
        // "mop" writes both the locale file under Data and the portal line in WTF/Config.wtf.
        const json server = {{"s_dir", folder.string()}, {"s_version", "mop"}, {"s_realmlist", "logon.example"}};
        ASSERT_TRUE(launch_exe((game / "Wow").string(), server));
        EXPECT_FALSE(fs::exists(folder / "Data"));
        EXPECT_FALSE(fs::exists(folder / "WTF"));
    }
    reaper.add(find_game_processes(game / "Wow"));
    EXPECT_FALSE(report_lines("arg:").empty());
    // The launched game's own folder gets nothing either: a refused s_dir is not replaced by the
    // executable's folder.
    EXPECT_FALSE(fs::exists(game / "Data/deDE/realmlist.wtf"));
}

TEST_F(GameLaunch, WindowsClientRunsThroughWineWithThePrefix) {
    const auto prefix = root / "pfx";
    const auto wow = prefix / "drive_c/Games/WoW";
    fs::create_directories(wow / "Data");
    write_file(wow / "Wow.exe", "MZ");
    // The fake Wine hands over to a loader whose own path says "wine", as real Wine does.
    install_fake_game(root / "bin/wine64-loader");
    // With exec the loader takes over the shell's process, so a single process remains and the
    // count of one below holds. The quoted "$@" passes the game's path on as one argument even if
    // it contains spaces.
    write_file(root / "bin/wine64",
               "#!/bin/sh\nexec \"" + (root / "bin/wine64-loader").string() + "\" \"$@\"\n");
    fs::permissions(root / "bin/wine64", fs::perms::owner_all);
    ScopedEnv wine("WINE", (root / "bin/wine64").c_str());

    ASSERT_TRUE(launch_exe((wow / "Wow.exe").string(), nullptr));

    EXPECT_EQ(report_lines("arg:"),
              (root / "bin/wine64-loader").string() + "\n" + (wow / "Wow.exe").string() + "\n");
    // The prefix is the part of the path before drive_c. The variable reaches the loader through
    // the script, which leaves the environment as it is.
    EXPECT_EQ(report_lines("env:WINEPREFIX="), prefix.string() + "\n");
    EXPECT_EQ(report_lines("cwd:"), wow.string() + "\n");
    const auto ids = find_game_processes(wow / "Wow.exe");
    reaper.add(ids);
    EXPECT_EQ(ids.size(), 1u);
}

}  // namespace
}  // namespace kestrova
