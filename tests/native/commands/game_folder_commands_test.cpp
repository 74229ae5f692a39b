/*
 * Checks the commands that look for, create and resolve a game's Interface/AddOns folder, each
 * called with one directoryPath through the fixture. Folder names are matched whatever their case
 * and existing spellings are kept, while missing parts get the default spelling. The check
 * commands answer false for unusable input, where ensure and resolve return errors.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/command_channel.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

class GameFolderCommands : public ::testing::Test {
protected:
    InvokeReply call(std::string name, const std::string& path) {
        return channel.call(std::move(name), {{"directoryPath", path}});
    }
    testing::TempDir dir;
    testing::CommandChannel channel;
};

TEST_F(GameFolderCommands, ChecksFindFoldersIgnoringCase) {
    fs::create_directories(dir / "lower/interface/addons");
    fs::create_directories(dir / "only/Interface");
    struct Case {
        std::string path;
        bool interface;
        bool addons;
    };
    const Case cases[] = {
        {(dir / "lower").string(), true, true},
        {(dir / "only").string(), true, false},
        {(dir / "missing").string(), false, false},
        {"   ", false, false},
        {"", false, false},
        {"lower", false, false},  // relative text never resolves against the working folder
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("check_interface_folder", c.path).payload, json(c.interface)) << c.path;
        EXPECT_EQ(call("check_addons_folder", c.path).payload, json(c.addons)) << c.path;
    }
}

TEST_F(GameFolderCommands, EnsureCreatesOnlyWhatIsMissing) {
    fs::create_directories(dir / "lower/interface/addons");
    EXPECT_EQ(call("ensure_addons_folder", (dir / "lower").string()).payload, json(nullptr));
    // On a case-sensitive filesystem a second folder could appear beside the lower-case one, which
    // would split the addons between them.
    EXPECT_FALSE(fs::exists(dir / "lower/Interface"));
    // Wow.exe makes the folder count as a game's folder; an empty one would be refused.
    testing::write_file(dir / "fresh/Wow.exe", "MZ");
    EXPECT_EQ(call("ensure_addons_folder", (dir / "fresh").string()).payload, json(nullptr));
    EXPECT_TRUE(fs::is_directory(dir / "fresh/Interface/AddOns"));

    // A file already holds the name, so creating the folder fails in the system call, after the
    // path checks have passed.
    testing::write_file(dir / "blocked/Interface", "a file where the folder belongs");
    testing::write_file(dir / "blocked/Wow.exe", "MZ");
    auto blocked = call("ensure_addons_folder", (dir / "blocked").string());
    EXPECT_EQ(blocked.payload["code"], "IO_ERROR");
    // The system's error text and number vary, so only the wording around them is fixed.
    EXPECT_THAT(blocked.payload["message"].get<std::string>(),
                ::testing::MatchesRegex("Could not create the Interface folder: .+ \\(os error [0-9]+\\)"));

    struct Refusal {
        std::string path;
        std::string code;
        std::string message;
    };
    const Refusal refusals[] = {
        {" ", "INVALID_PATH", "Game directory is required."},
        {"games/wow", "INVALID_PATH", "Path must be an absolute path."},
        {(dir / "missing").string(), "IO_ERROR", "Game directory does not exist."},
    };
    for (const auto& r : refusals) {
        EXPECT_EQ(call("ensure_addons_folder", r.path).payload, (json{{"code", r.code}, {"message", r.message}}))
            << r.path;
    }
}

TEST_F(GameFolderCommands, ResolveAcceptsFolderOrExecutable) {
    fs::create_directories(dir / "cased/INTERFACE/addons");
    testing::write_file(dir / "cased/Wow.exe", "MZ");
    fs::create_directories(dir / "bare");
    struct Case {
        std::string input;
        std::string expected;
    };
    // NotThere.EXE does not exist, so the extension alone, in any case, makes the command use the
    // parent folder. For cased the result keeps INTERFACE/addons as found on disk; bare has
    // neither folder and gets Interface/AddOns.
    const Case cases[] = {
        {(dir / "cased").string(), (dir / "cased/INTERFACE/addons").string()},
        {(dir / "cased/Wow.exe").string(), (dir / "cased/INTERFACE/addons").string()},
        {(dir / "bare/NotThere.EXE").string(), (dir / "bare/Interface/AddOns").string()},
        {(dir / "bare").string(), (dir / "bare/Interface/AddOns").string()},
    };
    for (const auto& c : cases) EXPECT_EQ(call("resolve_addons_dir", c.input).payload, json(c.expected)) << c.input;
    EXPECT_EQ(call("resolve_addons_dir", "").payload["message"], "Game directory is required.");
    // A bare file name is refused as relative; cutting it to its empty parent first would give the
    // "required" message instead.
    EXPECT_EQ(call("resolve_addons_dir", "Wow.exe").payload["message"], "Path must be an absolute path.");
}

}  // namespace
}  // namespace kestrova
