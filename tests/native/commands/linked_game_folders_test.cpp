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

// Tests compare the full text, so a path refused for another reason does not pass as a refusal by
// this rule.
const std::string kOutside = "Path is outside the WoW installation and application data directories.";

// <tmp>/games/shared has Interface/AddOns linked to <tmp>/shared/AddOns and WTF linked to
// <tmp>/wtf; <tmp>/games/iface has its whole Interface linked to <tmp>/interface; <tmp>/Realm is a
// link to <tmp>/games/real, a plain game. <tmp>/outside is not a game.
class LinkedGameFolders : public ::testing::Test {
  protected:
    // Folders that are to be links are left out of make_game, because create_directory_symlink
    // throws when the name is already taken. The parent of each link must exist first, so every
    // game is made before its links.
    void SetUp() override {
        make_game(game(), {"Data", "Interface"});
        fs::create_directories(dir / "shared/AddOns/Shared");
        testing::write_file(dir / "shared/AddOns/Shared/Shared.toc", "## Title: Shared\n## Version: 1.0\n");
        fs::create_directory_symlink(dir / "shared/AddOns", addons());
        fs::create_directories(dir / "wtf");
        fs::create_directory_symlink(dir / "wtf", game() / "WTF");

        // Interface is missing from the list because the link made below takes that name; AddOns
        // then exists only inside the linked folder.
        make_game(dir / "games/iface", {"Data", "WTF"});
        fs::create_directories(dir / "interface/AddOns/Other");
        fs::create_directory_symlink(dir / "interface", dir / "games/iface/Interface");

        make_game(dir / "games/real", {"Data", "Interface/AddOns", "WTF"});
        fs::create_directory_symlink(dir / "games/real", dir / "Realm");

        testing::write_file(dir / "outside/secret.txt", "secret");
        // This link is made through the real folder but also shows up as addons()/Escape. A path
        // through it follows two links: the game's own AddOns, which is honoured, and then this
        // one, which is not.
        fs::create_directory_symlink(dir / "outside", dir / "shared/AddOns/Escape");
        fs::create_directory_symlink(dir / "outside", game() / "Data/Escape");
        // This folder gets a linked AddOns but neither Data nor Wow.exe, so it does not count as a
        // game and its link gives no access to the shared folder.
        fs::create_directories(dir / "home/notgame/Interface");
        fs::create_directory_symlink(dir / "shared/AddOns", dir / "home/notgame/Interface/AddOns");
        make_game(dir / "games/homeward", {"Data", "Interface"});
        // HOME is set to this same folder, so the game's WTF leads to the whole home folder. Being
        // one of the game's own links is not enough here; the target is judged as well.
        fs::create_directory_symlink(dir / "home", dir / "games/homeward/WTF");
    }
    // The listed folders become real directories, and whichever of Interface, AddOns or WTF the
    // caller leaves out is free to become a link. The folder itself is created as their parent, so
    // the list must not be empty before the file is written.
    static void make_game(const fs::path& folder, std::vector<std::string> folders) {
        for (const auto& name : folders) fs::create_directories(folder / name);
        testing::write_file(folder / "Wow.exe", "MZ");
    }
    fs::path game() const { return dir / "games/shared"; }
    fs::path addons() const { return game() / "Interface/AddOns"; }
    std::string text(const fs::path& p) const { return p.string(); }

    InvokeReply call(std::string name, json arguments) { return channel.call(std::move(name), std::move(arguments)); }

    // Declaration order matters: dir comes first because both environment values are built from
    // it, and channel comes last so that it is constructed with those values in place. Destruction
    // runs the other way round.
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
    // The paths are passed unresolved, as a user would name them. Some, such as New/New.toc and
    // WTF/Config.wtf, are not on disk, so the guard must also judge a path whose last parts do not
    // exist yet.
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
        // The error is read only when there is one; a path accepted by mistake has already failed
        // the expectation above.
        if (!c.accepted && !guarded) {
            EXPECT_EQ(guarded.error().message, kOutside);
        }
        // A refused path answers false, not an error. Escape/secret.txt is on disk and still gives
        // false, while New/New.toc is accepted and gives false because it does not exist.
        EXPECT_EQ(call("fs_exists", {{"filePath", text(c.path)}}).payload,
                  json(c.accepted && fs::exists(c.path)));
    }
}

// Each game has one folder linked by the user; where the link leads decides. System folders, the
// user's key and settings folders and the data folder are refused at whichever level is linked,
// while shared folders in the home folder and Wine prefixes stay honoured.
TEST(LinkedFolderTargets, GuardJudgesEveryLinkedLevelByWhereItLeads) {
    testing::TempDir dir;
    const auto home = dir / "home";
    testing::ScopedEnv home_env{"HOME", home.c_str()};
    // Without a value here the data folder is expected at its default place, .local/share below
    // the home folder, which is where the next lines build it.
    testing::ScopedEnv xdg{"XDG_DATA_HOME", nullptr};
    testing::CommandChannel channel;
    const auto data = home / ".local/share/com.kestrova.app";
    // The files named by probes such as id_ed25519 and settings.conf really exist, so a false from
    // fs_exists comes from the refusal and not from a missing file.
    testing::write_file(data / "accounts.json", "{}");
    testing::write_file(home / ".ssh/id_ed25519", "key");
    testing::write_file(home / ".config/wow/settings.conf", "x");
    fs::create_directories(home / ".gnupg");
    fs::create_directories(home / ".pki/nssdb");
    testing::write_file(home / ".local/bin/wow-launcher", "#!/bin/sh");
    testing::write_file(home / ".local/share/keyrings/login.keyring", "k");
    testing::write_file(home / ".password-store/bank.gpg", "k");
    testing::write_file(home / ".mozilla/firefox/logins.json", "{}");
    testing::write_file(home / ".aws/credentials", "k");
    testing::write_file(home / ".kube/config", "k");
    testing::write_file(home / ".docker/config.json", "{}");
    fs::create_directories(home / "AddOns/Mine");
    fs::create_directories(home / "Shared/AddOns/Mine");
    fs::create_directories(home / ".wine/drive_c/Games/AddOns/Mine");
    fs::create_directories(home / ".local/share/lutris/wow/WTF");
    // This name begins with the data folder's whole name. Comparing paths as plain text prefixes
    // would refuse it, so the guard has to compare whole path components.
    fs::create_directories(home / ".local/share/com.kestrova.app.old/AddOns/Mine");
    fs::create_directories(home / "SharedInterface/AddOns/Mine");
    // Neither folder gets a Wow.exe, yet the one in the Wine prefix must be accepted: Data,
    // Interface and WTF are enough to be taken for a game. The one in .config is therefore refused
    // for its place, not for lacking something.
    for (const auto& game : {home / ".config/game", home / ".wine/drive_c/World of Warcraft"}) {
        for (const auto* folder : {"Data", "Interface/AddOns", "WTF"}) fs::create_directories(game / folder);
    }

    struct Case {
        std::string name;
        std::string linked;  // the game's folder that is a link ("" for the game folder itself)
        fs::path target;
        std::string probe;  // below the game folder
        bool accepted;
    };
    // The order counts: a case's position is also the name of its game folder, and the read at the
    // end of the test relies on the ~/.ssh case being at position 2. The /usr and /etc rows do not
    // depend on what the machine has there, since a refused probe is expected to give false either
    // way.
    const Case cases[] = {
        {"AddOns linked into /usr", "Interface/AddOns", "/usr/share", "Interface/AddOns/doc", false},
        {"AddOns linked to /etc", "Interface/AddOns", "/etc", "Interface/AddOns/hostname", false},
        {"AddOns linked to ~/.ssh", "Interface/AddOns", home / ".ssh", "Interface/AddOns/id_ed25519", false},
        {"AddOns linked to ~/.gnupg", "Interface/AddOns", home / ".gnupg", "Interface/AddOns/x", false},
        {"AddOns linked below ~/.pki", "Interface/AddOns", home / ".pki/nssdb", "Interface/AddOns/cert9.db", false},
        {"WTF linked to ~/.config", "WTF", home / ".config", "WTF/wow/settings.conf", false},
        {"WTF linked below ~/.config", "WTF", home / ".config/wow", "WTF/settings.conf", false},
        {"AddOns linked to the data folder", "Interface/AddOns", data, "Interface/AddOns/accounts.json", false},
        {"AddOns linked to ~/.local/bin", "Interface/AddOns", home / ".local/bin", "Interface/AddOns/wow-launcher", false},
        {"AddOns linked to the keyrings", "Interface/AddOns", home / ".local/share/keyrings",
         "Interface/AddOns/login.keyring", false},
        {"WTF linked to ~/.password-store", "WTF", home / ".password-store", "WTF/bank.gpg", false},
        {"WTF linked below ~/.mozilla", "WTF", home / ".mozilla/firefox", "WTF/logins.json", false},
        {"WTF linked to ~/.aws", "WTF", home / ".aws", "WTF/credentials", false},
        {"WTF linked to ~/.kube", "WTF", home / ".kube", "WTF/config", false},
        {"WTF linked to ~/.docker", "WTF", home / ".docker", "WTF/config.json", false},
        {"Interface linked to the home folder", "Interface", home, "Interface/AddOns/Mine", false},
        {"the game folder linked into ~/.config", "", home / ".config/game", "WTF/Config.wtf", false},
        {"AddOns shared in the home folder", "Interface/AddOns", home / "Shared/AddOns", "Interface/AddOns/Mine", true},
        {"AddOns in a Wine prefix", "Interface/AddOns", home / ".wine/drive_c/Games/AddOns", "Interface/AddOns/Mine", true},
        {"WTF in a prefix under .local/share", "WTF", home / ".local/share/lutris/wow/WTF", "WTF/Config.wtf", true},
        {"AddOns beside the data folder", "Interface/AddOns", home / ".local/share/com.kestrova.app.old/AddOns",
         "Interface/AddOns/Mine", true},
        {"Interface shared in the home folder", "Interface", home / "SharedInterface", "Interface/AddOns/Mine", true},
        {"the game folder linked into a Wine prefix", "", home / ".wine/drive_c/World of Warcraft", "WTF/Config.wtf",
         true},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a folder of its own, Games/0, Games/1 and so on, so that links left by
        // one case cannot affect the next.
        const auto game = home / "Games" / std::to_string(index++);
        // Here the game folder itself is the link, so only its parent is made; creating the game
        // folder would take the link's name. The folders of the game come from the target.
        if (c.linked.empty()) {
            fs::create_directories(game.parent_path());
            fs::create_directory_symlink(c.target, game);
        } else {
            // A top folder is made unless the linked path starts with it. For "WTF" that makes
            // Data and Interface; for "Interface/AddOns" it makes Data and WTF and skips
            // Interface.
            for (const auto* folder : {"Data", "Interface", "WTF"}) {
                if (!c.linked.starts_with(folder)) fs::create_directories(game / folder);
            }
            // The loop skipped Interface because the linked path starts with it, but here only
            // AddOns is the link and it needs a real parent. When Interface itself is linked it
            // must stay absent.
            if (c.linked == "Interface/AddOns") fs::create_directories(game / "Interface");
            testing::write_file(game / "Wow.exe", "MZ");
            fs::create_directory_symlink(c.target, game / c.linked);
        }
        const auto probe = (game / c.probe).string();
        const auto guarded = guard_user_path(probe);
        EXPECT_EQ(guarded.has_value(), c.accepted);
        if (!guarded) {
            EXPECT_EQ(guarded.error().message, kOutside);
        }
        // The disk is consulted only for accepted cases. WTF/Config.wtf in the Wine prefix is
        // accepted but was never written, so false is the right answer there too.
        EXPECT_EQ(channel.call("fs_exists", {{"filePath", probe}}).payload, json(c.accepted && fs::exists(probe)));
    }
    // Games/2 is the ~/.ssh case, third in the table. The key file exists behind the link, so this
    // shows that reading is refused as well, with an error where fs_exists just says false.
    const auto key = channel.call("fs_read_text", {{"filePath", (home / "Games/2/Interface/AddOns/id_ed25519").string()}});
    EXPECT_FALSE(key.ok);
    EXPECT_EQ(key.payload["message"], kOutside);
}

// Scan, install, write, rename the version, list and delete all work through the link and land in
// the shared folder; nothing reaches the folder a link inside it points to.
TEST_F(LinkedGameFolders, AddonCommandsWorkThroughALinkedAddOns) {
    const auto scan = call("scan_addon_folder_metadata", {{"addonsDir", text(addons())}});
    ASSERT_TRUE(scan.ok) << scan.payload.dump();
    // The shared folder also holds the Escape link, and the scan must leave it out.
    EXPECT_EQ(scan.payload["folders"], (json{"Shared"}));

    // The zip has to lie in an allowed place too. XDG_DATA_HOME is dir/xdg, so this is the
    // application's data folder; a zip directly below dir would be outside.
    const auto archive = dir / "xdg/com.kestrova.app/New.zip";
    fs::create_directories(archive.parent_path());
    ASSERT_TRUE(testing::write_zip(archive, {{"New/New.toc", "## Title: New\n## Version: 2.0\n"}}));
    const auto extracted = call("extract_zip", {{"zipPath", text(archive)}, {"extractPath", text(addons())}});
    ASSERT_TRUE(extracted.ok) << extracted.payload.dump();
    // Results are checked at the real location and not through the link, so a command that
    // replaced the link with a folder of its own would fail here.
    EXPECT_TRUE(fs::is_regular_file(dir / "shared/AddOns/New/New.toc"));

    const auto written = call("fs_write", {{"filePath", text(addons() / "New/New.kestrova")}, {"contents", "ID: 1"}});
    ASSERT_TRUE(written.ok) << written.payload.dump();
    EXPECT_EQ(testing::read_file(dir / "shared/AddOns/New/New.kestrova"), "ID: 1");
    const auto raised = call("update_toc_version", {{"addonPath", text(addons() / "New")}, {"version", "2.1"}});
    ASSERT_TRUE(raised.ok) << raised.payload.dump();
    // The whole file is compared: only the version value goes from 2.0 to 2.1, and the title line
    // and line ends stay as they were.
    EXPECT_EQ(testing::read_file(dir / "shared/AddOns/New/New.toc"), "## Title: New\n## Version: 2.1\n");
    // Neither Made nor Inner exists yet, so the command has to create the missing parent as well.
    ASSERT_TRUE(call("fs_create_dir", {{"directoryPath", text(addons() / "Made/Inner")}}).ok);
    EXPECT_TRUE(fs::is_directory(dir / "shared/AddOns/Made/Inner"));
    ASSERT_TRUE(call("fs_write", {{"filePath", text(game() / "WTF/Config.wtf")}, {"contents", "SET a 1"}}).ok);
    EXPECT_EQ(testing::read_file(dir / "wtf/Config.wtf"), "SET a 1");
    // Escape is absent from the listing as it was from the scan. Arrays compare in order, so the
    // names must also come back sorted.
    EXPECT_EQ(call("fs_read_dir", {{"directoryPath", text(addons())}}).payload, (json{"Made", "New", "Shared"}));

    // Made still contains Inner, so the delete has to be recursive; success answers null.
    EXPECT_EQ(call("fs_delete", {{"targetPath", text(addons() / "Made")}}).payload, json(nullptr));
    EXPECT_FALSE(fs::exists(dir / "shared/AddOns/Made"));
    const auto staged = call("stage_addon_folders_for_undo",
                             {{"addonsDir", text(addons())}, {"folderNames", json::array({"Shared"})}});
    ASSERT_TRUE(staged.ok) << staged.payload.dump();
    // Staging moves the addon out of the real shared folder, so every client that links to it
    // loses the addon too.
    EXPECT_FALSE(fs::exists(dir / "shared/AddOns/Shared"));

    // Neither the link nor what it points to can be deleted whole, and a link inside stays closed.
    for (const auto& kept : {addons(), game() / "WTF"}) {
        EXPECT_EQ(call("fs_delete", {{"targetPath", text(kept)}}).payload["code"], "INVALID_PATH") << kept;
        // is_symlink looks at the entry itself without following it, so this fails both when the
        // link is gone and when a real folder has taken its place.
        EXPECT_TRUE(fs::is_symlink(kept)) << kept;
    }
    EXPECT_EQ(call("fs_write", {{"filePath", text(addons() / "Escape/new.txt")}, {"contents", "x"}}).payload["message"],
              kOutside);
    // Checked last, after every command has run: secret.txt is still there, and new.txt was not
    // created through the link.
    EXPECT_EQ(testing::names_in(dir / "outside"), std::vector<std::string>{"secret.txt"});
}

}  // namespace
}  // namespace kestrova
