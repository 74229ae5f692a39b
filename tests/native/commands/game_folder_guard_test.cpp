// The commands that make or write things in a game's folder act only on a game's folder: never on
// the home folder (even one with a "data" child), a folder above it, or a system folder.
#include <gtest/gtest.h>

#include "support/command_channel.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_fixture.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

constexpr std::string_view kNotAnInstallation = "Path is not inside a World of Warcraft installation.";

// HOME is a temporary folder holding a lower-case "data" folder and a stray .exe, as a home
// folder may; the data folder is the usual one below it.
class GameFolderGuard : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(home() / "data");
        write_file(home() / "setup.exe", "MZ");
        fs::create_directories(data_dir());
    }
    fs::path home() const { return dir / "home"; }
    fs::path data_dir() const { return home() / ".local/share/com.kestrova.app"; }
    // Nothing the commands could have made in `folder`.
    static bool untouched(const fs::path& folder) {
        return !fs::exists(folder / "Interface") && !fs::exists(folder / "WTF");
    }

    testing::TempDir dir;
    testing::ScopedEnv home_env{"HOME", (dir / "home").c_str()};
    testing::ScopedEnv xdg{"XDG_DATA_HOME", nullptr};
    testing::CommandChannel channel;
};

TEST_F(GameFolderGuard, EnsureAddonsFolderActsOnlyOnAGameFolder) {
    fs::create_directories(home() / "Games/wow/Data");
    write_file(home() / "Games/bare/Wow.exe", "MZ");
    fs::create_directories(home() / "Games/settings/WTF");
    fs::create_directories(home() / "Games/empty");
    write_file(home() / "Games/notes/readme.txt", "no game here");
    struct Case {
        fs::path folder;
        bool made;
    };
    const Case cases[] = {
        {home() / "Games/wow", true},        // an installation's folder
        {home() / "Games/bare", true},       // the game executable alone
        {home() / "Games/settings", true},   // one installation folder alone
        {home() / "Games/empty", false},
        {home() / "Games/notes", false},
        {home(), false},                     // a "data" child and an .exe do not make a home a game
        {home() / ".", false},
        {dir.path(), false},                 // above the home folder
        {"/usr", false},
    };
    for (const auto& c : cases) {
        const auto reply = channel.call("ensure_addons_folder", {{"directoryPath", c.folder.string()}});
        if (c.made) {
            EXPECT_TRUE(reply.ok) << c.folder << " " << reply.payload.dump();
            EXPECT_TRUE(fs::is_directory(c.folder / "Interface/AddOns")) << c.folder;
        } else {
            EXPECT_EQ(reply.payload, (json{{"code", "INVALID_PATH"},
                                           {"message", "Game directory is not a World of Warcraft installation."}}))
                << c.folder;
            EXPECT_TRUE(untouched(c.folder)) << c.folder;
        }
    }
}

// The write test and the permission repair need an installation root: a path in the data folder
// is accepted by the path guard, but the home folder above it is no installation.
TEST_F(GameFolderGuard, WriteTestAndRepairRefuseTheHomeFolder) {
    for (const std::string command : {"check_addons_folder_writable", "fix_addons_folder_permissions"}) {
        for (const auto& folder : {data_dir(), home() / "data"}) {
            const auto reply = channel.call(command, {{"gameDir", folder.string()}});
            EXPECT_FALSE(reply.ok) << command << " " << folder;
            EXPECT_EQ(reply.payload["code"], "INVALID_PATH") << command << " " << folder;
            EXPECT_TRUE(untouched(home())) << command << " " << folder;
        }
    }
    fs::create_directories(home() / "Games/wow/Data");
    fs::create_directories(home() / "Games/wow/WTF");
    const auto reply = channel.call("check_addons_folder_writable", {{"gameDir", (home() / "Games/wow/WTF").string()}});
    EXPECT_EQ(reply.payload, (json{{"writable", true}}));
    EXPECT_TRUE(fs::is_directory(home() / "Games/wow/Interface/AddOns"));
}

TEST_F(GameFolderGuard, SetupImportNeverRestoresIntoTheHomeFolder) {
    const auto backup = data_dir() / "backup.zip";
    ASSERT_TRUE(testing::write_zip(backup, {{.name = "setup.kestrova",
                                             .data = R"({"schema":"kestrova.setup.backup.v1","includedPaths":["WTF"]})"},
                                            {.name = "WTF/Config.wtf", .data = "SET realmlist \"evil\"\n"}}));
    for (const auto& target : {home(), home() / "data", dir.path()}) {
        const auto reply = channel.call("setup_manager_import", {{"zipPath", backup.string()}, {"targetWowDir", target.string()}});
        ASSERT_TRUE(reply.ok) << reply.payload.dump();
        EXPECT_EQ(reply.payload, (json{{"success", false}, {"message", kNotAnInstallation}, {"errorCode", "INVALID_PATH"}}))
            << target;
        EXPECT_TRUE(untouched(home())) << target;
    }
}

}  // namespace
}  // namespace kestrova
