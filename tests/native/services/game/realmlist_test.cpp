/*
 * Checks how a server address gets into a game installation. A value is validated first, then the
 * expansion name decides whether it goes into realmlist.wtf under the locale folder, into the
 * portal line of Config.wtf, into both or into neither. Validation, locale choice and config
 * rewriting are tested on plain strings and listings, the rest on real temporary folders. Backing
 * up and restoring Config.wtf is covered at the end.
 */
#include "services/game/realmlist.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

TEST(RealmlistValue, AcceptsHostWithOptionalPortOnly) {
    // Spaces and tabs around the value are allowed, but a carriage return is not. A port must be a
    // number from 1 to 65535. Quotes and line breaks are refused because the value is written into
    // a settings file, where the quoted example would add a gxApi line of its own.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"logon.example", true},
        {"logon.example:3724", true},
        {"10.0.0.5:1", true},
        {"  logon.example\t", true},
        {"my_realm-1.example", true},
        {"", false},
        {"   ", false},
        {"logon.example:", false},
        {"logon.example:0", false},
        {"logon.example:65536", false},
        {"logon.example:37x4", false},
        {":3724", false},
        {"logon.example\"\nSET gxApi \"D3D9", false},
        {"logon.example\r", false},
        {"logon example", false},
        {"logon.example;rm", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_realmlist(text), valid) << text;
}

TEST(RealmlistLocale, FirstLocaleFolderOfTheListingWins) {
    struct Case {
        std::vector<DataEntry> listing;
        std::string locale;
    };
    // Only folders count, names match whole and in any case, and the answer has the standard
    // spelling: KOKR gives koKR. Order in the listing decides, so ruRU before enGB gives ruRU.
    // With no match the answer is enUS.
    const std::vector<Case> cases = {
        {{{"frFR", true}, {"Interface", true}}, "frFR"}, {{{"ruRU", true}, {"enGB", true}}, "ruRU"},
        {{{"enGB", true}, {"ruRU", true}}, "enGB"},      {{{"EnUs", true}}, "enUS"},
        {{{"dede", false}, {"KOKR", true}}, "koKR"},     {{{"deDE", false}}, "enUS"},
        {{{"enUSX", true}, {"patch", true}}, "enUS"},    {{}, "enUS"},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_locale(c.listing), c.locale);
}

TEST(RealmlistConfigPortal, RewritesPortalAndRealmlistLines) {
    struct Case {
        std::string config;
        PortalMode mode;
        std::string expected;
    };
    const std::string portal = "SET portal \"logon.example\"";
    // Old lines are removed and the new portal line goes last. Empty lines at the end are dropped
    // first, so four line feeds become one; with CRLF the blank line still holds a carriage return
    // and stays. A line counts only if it starts with SET, in any case, and its name is exactly
    // portal, so the indented line and portalX are kept.
    const std::vector<Case> cases = {
        {"SET realmlist \"old\"\nset portal \"old\"\nSET gxApi \"D3D9\"", PortalMode::PortalAndRealmlist,
         "SET gxApi \"D3D9\"\n" + portal},
        {"SET realmlist \"old\"\nSET portal \"old\"\n", PortalMode::PortalOnly,
         "SET realmlist \"old\"\n" + portal},
        {"SET a \"1\"\n\n\n\n", PortalMode::PortalOnly, "SET a \"1\"\n" + portal},
        {"SET a \"1\"\r\n\r\n", PortalMode::PortalOnly, "SET a \"1\"\r\n\r\n" + portal},
        {"", PortalMode::PortalAndRealmlist, portal},
        {"  SET portal \"kept\"\nSET portalX \"kept\"", PortalMode::PortalOnly,
         "  SET portal \"kept\"\nSET portalX \"kept\"\n" + portal},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rewrite_config_portal(c.config, "logon.example", c.mode), c.expected) << c.config;
    }
}

// `game` is an installation (its executable beside what each case lays out).
class RealmlistFiles : public ::testing::Test {
  protected:
    void SetUp() override { write_file(game / "Wow.exe", "MZ"); }
    TempDir game;
    TempDir data;
    testing::ScopedEnv xdg{"XDG_DATA_HOME", data.path().c_str()};
};

TEST_F(RealmlistFiles, WritesIntoTheExistingLocaleFolderAndLeavesConfigAlone) {
    fs::create_directories(game / "Data/frFR");
    fs::create_directories(game / "Data/Interface");
    write_file(game / "WTF/Config.wtf", "SET a \"1\"\n");
    ASSERT_TRUE(update_realmlist_files(game.path(), "wotlk", "logon.example"));
    EXPECT_EQ(read_file(game / "Data/frFR/realmlist.wtf"), "set realmlist logon.example\n");
    EXPECT_EQ(read_file(game / "WTF/Config.wtf"), "SET a \"1\"\n");
}

TEST_F(RealmlistFiles, UsesAnOddlyCasedLocaleFolderInsteadOfAddingOne) {
    fs::create_directories(game / "data/EnUs");
    ASSERT_TRUE(update_realmlist_files(game.path(), "tbc", "logon.example"));
    EXPECT_EQ(read_file(game / "data/EnUs/realmlist.wtf"), "set realmlist logon.example\n");
    EXPECT_FALSE(fs::exists(game / "data/enUS"));
    EXPECT_FALSE(fs::exists(game / "Data"));
}

TEST_F(RealmlistFiles, CreatesDataAndDefaultLocaleWhenMissing) {
    fs::create_directories(game / "WTF");
    ASSERT_TRUE(update_realmlist_files(game.path(), "vanilla", "logon.example:3724"));
    EXPECT_EQ(read_file(game / "Data/enUS/realmlist.wtf"), "set realmlist logon.example:3724\n");
}

// Data and WTF may be links the user made (to a shared copy): those are honoured, and stay links.
TEST_F(RealmlistFiles, WritesThroughDataAndWtfTheUserLinked) {
    TempDir shared;
    fs::create_directories(shared / "Data/frFR");
    write_file(shared / "WTF/Config.wtf", "SET a \"1\"");
    fs::create_directory_symlink(shared / "Data", game / "Data");
    fs::create_directory_symlink(shared / "WTF", game / "wtf");
    ASSERT_TRUE(update_realmlist_files(game.path(), "mop", "logon.example"));
    EXPECT_EQ(read_file(shared / "Data/frFR/realmlist.wtf"), "set realmlist logon.example\n");
    // mop writes both files; the config had no final line feed, so one is put before the new line.
    EXPECT_EQ(read_file(shared / "WTF/Config.wtf"), "SET a \"1\"\nSET portal \"logon.example\"");
    EXPECT_TRUE(fs::is_symlink(game / "Data"));
    EXPECT_TRUE(fs::is_symlink(game / "wtf"));
}

TEST_F(RealmlistFiles, ExpansionDecidesWhichFilesAreWritten) {
    struct Case {
        std::string version;
        bool realmlist_file;
        std::string config;  // empty: untouched
    };
    const std::string original = "SET realmlist \"old\"\nset portal \"old\"\nSET gxApi \"D3D9\"";
    // wotlk gets only the file. MoP, matched in any case, gets both, and its realmlist line goes.
    // legion gets only the portal line and keeps its realmlist line. The classic names get
    // neither, so wotlk-classic must not be taken for wotlk.
    const std::vector<Case> cases = {
        {"wotlk", true, ""},
        {"MoP", true, "SET gxApi \"D3D9\"\nSET portal \"logon.example\""},
        {"legion", false, "SET realmlist \"old\"\nSET gxApi \"D3D9\"\nSET portal \"logon.example\""},
        {"wotlk-classic", false, ""},
        {"mop-classic", false, ""},
    };
    for (const auto& c : cases) {
        // A fresh folder per case, so a file written for one expansion cannot satisfy the next.
        TempDir folder;
        write_file(folder / "Wow.exe", "MZ");
        fs::create_directories(folder / "Data/enUS");
        write_file(folder / "WTF/config.WTF", original);
        ASSERT_TRUE(update_realmlist_files(folder.path(), c.version, "logon.example")) << c.version;
        EXPECT_EQ(fs::exists(folder / "Data/enUS/realmlist.wtf"), c.realmlist_file) << c.version;
        EXPECT_EQ(read_file(folder / "WTF/config.WTF"), c.config.empty() ? original : c.config) << c.version;
    }
}

TEST_F(RealmlistFiles, WritesNothingForBlanksAndRefusesInjectedSettings) {
    // A blank value succeeds without doing anything. mop would write both files, so the missing
    // folders show that neither was begun.
    ASSERT_TRUE(update_realmlist_files(game.path(), "mop", "   "));
    EXPECT_FALSE(fs::exists(game / "Data"));
    const auto refused = update_realmlist_files(game.path(), "mop", "x\"\nSET accountName \"y");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "INVALID_REALMLIST");
    EXPECT_FALSE(fs::exists(game / "Data"));
    EXPECT_FALSE(fs::exists(game / "WTF"));
}

TEST_F(RealmlistFiles, ConfigThatIsNotUtf8IsAnErrorAndStaysUnchanged) {
    // The byte 0xff never occurs in UTF-8. Rewriting such a file as text could damage it, so the
    // call fails and leaves the bytes alone.
    write_file(game / "WTF/Config.wtf", "SET a \"\xff\"");
    EXPECT_FALSE(write_config_portal(game.path(), "logon.example", PortalMode::PortalOnly));
    EXPECT_EQ(read_file(game / "WTF/Config.wtf"), "SET a \"\xff\"");
}

TEST_F(RealmlistFiles, BackupAndRestoreOfConfigWtf) {
    write_file(game / "Wow.exe", "MZ");
    write_file(game / "wtf/CONFIG.wtf", "launched");
    backup_config_wtf(game.path());
    // The backup has a fixed name, while the config keeps whatever case it has on disk.
    EXPECT_EQ(read_file(game / "wtf/Config.wtf.backup"), "launched");

    write_file(game / "wtf/CONFIG.wtf", "changed in game");
    restore_config_wtf(game.path());
    EXPECT_EQ(read_file(game / "wtf/CONFIG.wtf"), "launched");
    // Restoring uses the backup up, so a later restore cannot bring back old settings.
    EXPECT_FALSE(fs::exists(game / "wtf/Config.wtf.backup"));
}

TEST_F(RealmlistFiles, RestoreFindsALowerCaseBackup) {
    write_file(game / "Wow.exe", "MZ");
    write_file(game / "WTF/config.wtf.backup", "saved");
    restore_config_wtf(game.path());
    // With no config present, the restored file gets the standard spelling.
    EXPECT_EQ(read_file(game / "WTF/Config.wtf"), "saved");
    EXPECT_FALSE(fs::exists(game / "WTF/config.wtf.backup"));
}

}  // namespace
}  // namespace kestrova
