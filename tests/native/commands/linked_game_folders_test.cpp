// A game whose own AddOns, Interface or WTF (or the game folder itself) is a link the user made to a
// folder outside it, as players do to share one AddOns folder between clients: the file commands
// treat the link's target as inside the game, and follow no other link.
#include <gtest/gtest.h>

#include "services/addons/user_files.hpp"
#include "support/command_channel.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_fixture.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

const std::string kOutside = "Path is outside the WoW installation and application data directories.";

// <tmp>/games/shared has Interface/AddOns linked to <tmp>/shared/AddOns and WTF linked to
// <tmp>/wtf; <tmp>/games/iface has its whole Interface linked to <tmp>/interface; <tmp>/Realm is a
// link to <tmp>/games/real, a plain game. <tmp>/outside is not a game.
class LinkedGameFolders : public ::testing::Test {
  protected:
    void SetUp() override {
        make_game(game(), {"Data", "Interface"});
        fs::create_directories(dir / "shared/AddOns/Shared");
        testing::write_file(dir / "shared/AddOns/Shared/Shared.toc", "## Title: Shared\n## Version: 1.0\n");
        fs::create_directory_symlink(dir / "shared/AddOns", addons());
        fs::create_directories(dir / "wtf");
        fs::create_directory_symlink(dir / "wtf", game() / "WTF");

        make_game(dir / "games/iface", {"Data", "WTF"});
        fs::create_directories(dir / "interface/AddOns/Other");
        fs::create_directory_symlink(dir / "interface", dir / "games/iface/Interface");

        make_game(dir / "games/real", {"Data", "Interface/AddOns", "WTF"});
        fs::create_directory_symlink(dir / "games/real", dir / "Realm");

        testing::write_file(dir / "outside/secret.txt", "secret");
        fs::create_directory_symlink(dir / "outside", dir / "shared/AddOns/Escape");
        fs::create_directory_symlink(dir / "outside", game() / "Data/Escape");
        fs::create_directories(dir / "home/notgame/Interface");
        fs::create_directory_symlink(dir / "shared/AddOns", dir / "home/notgame/Interface/AddOns");
        make_game(dir / "games/homeward", {"Data", "Interface"});
        fs::create_directory_symlink(dir / "home", dir / "games/homeward/WTF");
    }
    static void make_game(const fs::path& folder, std::vector<std::string> folders) {
        for (const auto& name : folders) fs::create_directories(folder / name);
        testing::write_file(folder / "Wow.exe", "MZ");
    }
    fs::path game() const { return dir / "games/shared"; }
    fs::path addons() const { return game() / "Interface/AddOns"; }
    std::string text(const fs::path& p) const { return p.string(); }

    InvokeReply call(std::string name, json arguments) { return channel.call(std::move(name), std::move(arguments)); }

    testing::TempDir dir;
    testing::ScopedEnv xdg{"XDG_DATA_HOME", (dir / "xdg").c_str()};
    testing::ScopedEnv home{"HOME", (dir / "home").c_str()};
    testing::CommandChannel channel;
};

TEST_F(LinkedGameFolders, GuardTakesTheTargetsOfTheGamesOwnLinksAsInside) {
    struct Case {
        std::string name;
        fs::path path;
        bool accepted;
    };
    const Case cases[] = {
        {"a file in a linked AddOns", addons() / "Shared/Shared.toc", true},
        {"a new file in a linked AddOns", addons() / "New/New.toc", true},
        {"the linked AddOns itself", addons(), true},
        {"a file in a linked WTF", game() / "WTF/Config.wtf", true},
        {"an addon below a linked Interface", dir / "games/iface/Interface/AddOns/Other", true},
        {"a game folder that is a link", dir / "Realm/Interface/AddOns/Mine/Mine.toc", true},
        {"a link inside the linked AddOns", addons() / "Escape/secret.txt", false},
        {"a link elsewhere in the game", game() / "Data/Escape/secret.txt", false},
        {"a linked AddOns of a folder that is no game", dir / "home/notgame/Interface/AddOns/Shared", false},
        {"a game folder's WTF linked to the home folder", dir / "games/homeward/WTF/.ssh/id", false},
        {"the shared folder reached directly", dir / "shared/AddOns/Shared/Shared.toc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto guarded = guard_user_path(text(c.path));
        EXPECT_EQ(guarded.has_value(), c.accepted);
        if (!c.accepted && !guarded) {
            EXPECT_EQ(guarded.error().message, kOutside);
        }
        EXPECT_EQ(call("fs_exists", {{"filePath", text(c.path)}}).payload,
                  json(c.accepted && fs::exists(c.path)));
    }
}

// Scan, install, write, rename the version, list and delete all work through the link and land in
// the shared folder; nothing reaches the folder a link inside it points to.
TEST_F(LinkedGameFolders, AddonCommandsWorkThroughALinkedAddOns) {
    const auto scan = call("scan_addon_folder_metadata", {{"addonsDir", text(addons())}});
    ASSERT_TRUE(scan.ok) << scan.payload.dump();
    EXPECT_EQ(scan.payload["folders"], (json{"Shared"}));

    const auto archive = dir / "xdg/com.kestrova.app/New.zip";
    fs::create_directories(archive.parent_path());
    ASSERT_TRUE(testing::write_zip(archive, {{"New/New.toc", "## Title: New\n## Version: 2.0\n"}}));
    const auto extracted = call("extract_zip", {{"zipPath", text(archive)}, {"extractPath", text(addons())}});
    ASSERT_TRUE(extracted.ok) << extracted.payload.dump();
    EXPECT_TRUE(fs::is_regular_file(dir / "shared/AddOns/New/New.toc"));

    const auto written = call("fs_write", {{"filePath", text(addons() / "New/New.kestrova")}, {"contents", "ID: 1"}});
    ASSERT_TRUE(written.ok) << written.payload.dump();
    EXPECT_EQ(testing::read_file(dir / "shared/AddOns/New/New.kestrova"), "ID: 1");
    const auto raised = call("update_toc_version", {{"addonPath", text(addons() / "New")}, {"version", "2.1"}});
    ASSERT_TRUE(raised.ok) << raised.payload.dump();
    EXPECT_EQ(testing::read_file(dir / "shared/AddOns/New/New.toc"), "## Title: New\n## Version: 2.1\n");
    ASSERT_TRUE(call("fs_create_dir", {{"directoryPath", text(addons() / "Made/Inner")}}).ok);
    EXPECT_TRUE(fs::is_directory(dir / "shared/AddOns/Made/Inner"));
    ASSERT_TRUE(call("fs_write", {{"filePath", text(game() / "WTF/Config.wtf")}, {"contents", "SET a 1"}}).ok);
    EXPECT_EQ(testing::read_file(dir / "wtf/Config.wtf"), "SET a 1");
    EXPECT_EQ(call("fs_read_dir", {{"directoryPath", text(addons())}}).payload, (json{"Made", "New", "Shared"}));

    EXPECT_EQ(call("fs_delete", {{"targetPath", text(addons() / "Made")}}).payload, json(nullptr));
    EXPECT_FALSE(fs::exists(dir / "shared/AddOns/Made"));
    const auto staged = call("stage_addon_folders_for_undo",
                             {{"addonsDir", text(addons())}, {"folderNames", json::array({"Shared"})}});
    ASSERT_TRUE(staged.ok) << staged.payload.dump();
    EXPECT_FALSE(fs::exists(dir / "shared/AddOns/Shared"));

    // Neither the link nor what it points to can be deleted whole, and a link inside stays closed.
    for (const auto& kept : {addons(), game() / "WTF"}) {
        EXPECT_EQ(call("fs_delete", {{"targetPath", text(kept)}}).payload["code"], "INVALID_PATH") << kept;
        EXPECT_TRUE(fs::is_symlink(kept)) << kept;
    }
    EXPECT_EQ(call("fs_write", {{"filePath", text(addons() / "Escape/new.txt")}, {"contents", "x"}}).payload["message"],
              kOutside);
    EXPECT_EQ(testing::names_in(dir / "outside"), std::vector<std::string>{"secret.txt"});
}

}  // namespace
}  // namespace kestrova
