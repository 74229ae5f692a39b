/*
 * Checks which folder names count as addon folders, then drives the folder scan through the
 * command channel the way a caller of the command would. Each fixture test builds a game tree in a
 * temporary directory, sends its AddOns path and compares the JSON answer with the files it wrote.
 * XDG_DATA_HOME points into the same tree, so the data folder used by the path rules belongs to
 * the test. The name rules tested first show up again in the scan, where a folder with a refused
 * name is left out.
 */
#include "services/addons/addon_folder_scan.hpp"

#include <gtest/gtest.h>

#include "services/addons/addon_folders.hpp"
#include "support/command_channel.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

TEST(FolderName, ValidNames) {
    // The last name is built with an explicit length of 3. From the literal alone the string would
    // end at the NUL and become "a", a valid name.
    const std::pair<std::string, bool> cases[] = {
        {"Bagnon", true},
        {"a b", true},
        {"Ünïcode", true},
        {"", false},
        {".", false},
        {"..", false},
        {".git", false},
        {"a..b", false},
        {"a/b", false},
        {"a\\b", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& [name, valid] : cases) {
        EXPECT_EQ(is_valid_folder_name(name), valid) << name;
        // Both entry points must agree on every name, so neither can accept one that the other
        // refuses.
        EXPECT_EQ(FolderName::parse(name).has_value(), valid) << name;
    }
}

class AddonFolderScanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(addons());
        fs::create_directories(game() / "Data");
        fs::create_directories(dir / "xdg");
    }
    fs::path game() const { return dir / "games/wow"; }
    fs::path addons() const { return game() / "Interface/AddOns"; }
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failed call the error payload is returned and the caller's checks run on it.
    json scan(const std::string& path) {
        auto reply = channel.call("scan_addon_folder_metadata", {{"addonsDir", path}});
        EXPECT_TRUE(reply.ok) << reply.payload.dump();
        return reply.payload;
    }
    // A folder missing from the results comes back as JSON null.
    json entry(const json& answer, const std::string& folder) {
        for (const auto& e : answer["results"]) {
            if (e["folder"] == folder) return e;
        }
        return nullptr;
    }

    // The order of these members matters: xdg builds its path from dir, and the variable is
    // already set when channel is constructed. All three exist before SetUp runs.
    testing::TempDir dir;
    testing::ScopedEnv xdg{"XDG_DATA_HOME", (dir / "xdg").c_str()};
    testing::CommandChannel channel;
};

TEST_F(AddonFolderScanTest, OnlyAddonFoldersAreListedInByteOrder) {
    for (const char* name :
         {".git", ".kestrova-undo", "a..b", "Bagnon", "Auctionator", "bagnon", ".__kestrova_trash__x-1"}) {
        fs::create_directories(addons() / name);
    }
    // Neither a loose file nor a link to a folder counts as an addon folder, even under a valid
    // name.
    write_file(addons() / "readme.txt", "x");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", addons() / "Linked");
    const auto answer = scan(addons().string());
    // Byte order puts capitals first: "B" is 0x42 and "b" is 0x62, so "Bagnon" comes before
    // "bagnon". Both can exist only on a case-sensitive file system.
    EXPECT_EQ(answer["folders"], json({"Auctionator", "Bagnon", "bagnon"}));
    ASSERT_EQ(answer["results"].size(), 3u);
    std::vector<std::string> keys;
    // Keys are collected in the order the JSON object holds them, so this pins the order of the
    // fields too. An object sorted by key would have "kestrovaContent" third.
    for (const auto& [key, value] : answer["results"][0].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"folder", "folderPath", "tocFile", "kestrovaFile", "tocExists",
                                              "kestrovaExists", "tocVersion", "kestrovaContent"}));
}

TEST_F(AddonFolderScanTest, TocFileLookupAndVersion) {
    write_file(addons() / "MyAddon/myaddon.TOC", "## Version: 3.2\r\n");
    // The first version line decides even when it is blank, so the 2.0 below it is ignored and the
    // default 1.0.0 is answered.
    write_file(addons() / "Empty/Empty.toc", "## Version:\n## Version: 2.0\n");
    fs::create_directories(addons() / "NoToc");
    // The byte 0xff never occurs in UTF-8, so this file cannot be read as text and the version
    // falls back to the default.
    write_file(addons() / "Binary/Binary.toc", "## Version: \xff\n");
    // The trailing slash must not leak into the answer: the expected paths below are built without
    // it.
    const auto answer = scan(addons().string() + "/");

    const auto mine = entry(answer, "MyAddon");
    EXPECT_EQ(mine["tocFile"], (addons() / "MyAddon/myaddon.TOC").string());
    EXPECT_EQ(mine["tocExists"], true);
    EXPECT_EQ(mine["tocVersion"], "3.2");
    EXPECT_EQ(mine["folderPath"], (addons() / "MyAddon").string());

    EXPECT_EQ(entry(answer, "Empty")["tocVersion"], "1.0.0");
    EXPECT_EQ(entry(answer, "Binary")["tocVersion"], "1.0.0");

    const auto none = entry(answer, "NoToc");
    // Without a .toc the answer still names the path where one would stand, with the folder's own
    // spelling, and only tocExists tells that it is absent.
    EXPECT_EQ(none["tocFile"], (addons() / "NoToc/NoToc.toc").string());
    EXPECT_EQ(none["tocExists"], false);
    EXPECT_EQ(none["tocVersion"], "1.0.0");
    EXPECT_EQ(none["kestrovaFile"], (addons() / "NoToc/NoToc.kestrova").string());
    EXPECT_EQ(none["kestrovaExists"], false);
    EXPECT_TRUE(none["kestrovaContent"].is_null());
}

TEST_F(AddonFolderScanTest, TrackingFilePrecedence) {
    struct Case {
        std::vector<std::string> files;
        std::string chosen;
    };
    // A file named after the folder wins in any letter case, then the bare ".kestrova", then
    // another file with that extension.
    const Case cases[] = {
        {{"MYADDON.KESTROVA", "other.kestrova", ".kestrova"}, "MYADDON.KESTROVA"},
        {{".kestrova", "other.kestrova"}, ".kestrova"},
        {{"other.kestrova"}, "other.kestrova"},
        {{"other.KESTROVA"}, "other.KESTROVA"},
    };
    for (const auto& c : cases) {
        fs::remove_all(addons() / "MyAddon");
        // Each file holds its own name, so the content check shows that the chosen file was the
        // one read, not merely the one reported.
        for (const auto& file : c.files) write_file(addons() / "MyAddon" / file, "ID: " + file);
        const auto mine = entry(scan(addons().string()), "MyAddon");
        EXPECT_EQ(mine["kestrovaFile"], (addons() / "MyAddon" / c.chosen).string()) << c.chosen;
        EXPECT_EQ(mine["kestrovaContent"], "ID: " + c.chosen);
        EXPECT_EQ(mine["kestrovaExists"], true);
    }
    // A folder named like a tracking file is not one.
    fs::remove_all(addons() / "MyAddon");
    fs::create_directories(addons() / "MyAddon/MyAddon.kestrova");
    EXPECT_EQ(entry(scan(addons().string()), "MyAddon")["kestrovaExists"], false);
}

TEST_F(AddonFolderScanTest, NonUtf8TrackingFileIsReportedAbsentWithItsPath) {
    write_file(addons() / "MyAddon/MyAddon.kestrova", "ID: \xff\xfe");
    const auto mine = entry(scan(addons().string()), "MyAddon");
    EXPECT_EQ(mine["kestrovaExists"], false);
    EXPECT_TRUE(mine["kestrovaContent"].is_null());
    EXPECT_EQ(mine["kestrovaFile"], (addons() / "MyAddon/MyAddon.kestrova").string());
}

TEST_F(AddonFolderScanTest, AddonsPathRules) {
    fs::create_directories(addons() / "Sub");
    struct Case {
        std::string path;
        std::optional<std::string> code;
        std::string message;
    };
    // The first path differs only in letter case and does not exist on a case-sensitive file
    // system. The second exists but does not end in Interface/AddOns. The third has the right
    // ending but lies in the program's data folder.
    const Case cases[] = {
        {(game() / "interface/addons").string(), "NOT_FOUND", ""},
        {(addons() / "Sub").string(), "INVALID_PATH", "Invalid AddOns directory"},
        {(dir / "xdg/com.kestrova.app/Interface/AddOns").string(), "INVALID_PATH",
         "Path is not inside a World of Warcraft installation."},
    };
    // Only the data folder itself is made. The Interface/AddOns below it stays missing, yet the
    // answer is INVALID_PATH and not NOT_FOUND, so the location is judged before existence.
    fs::create_directories(dir / "xdg/com.kestrova.app");
    for (const auto& c : cases) {
        auto reply = channel.call("scan_addon_folder_metadata", {{"addonsDir", c.path}});
        ASSERT_FALSE(reply.ok) << c.path;
        EXPECT_EQ(reply.payload["code"], *c.code) << c.path << reply.payload.dump();
        // An empty message in the table means that only the code is compared.
        if (!c.message.empty()) {
            EXPECT_EQ(reply.payload["message"], c.message) << c.path;
        }
    }
}

}  // namespace
}  // namespace kestrova
