/*
 * The tests cover the path rules in three layers. Pure text comes first: checking what a user
 * typed, normalising it and judging containment. Then come searches on disk, which climb from a
 * path to the nearest game installation and look up children without regard to case. Last is the
 * rule for where a link inside a game may lead. Installation and link rules depend on HOME, and
 * the link rule also on XDG_DATA_HOME, so the tests that need them set these for their own
 * duration.
 */
#include "core/paths.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct ValidateCase {
    std::string input;
    std::string expected;  // the normalised text, or the refusal message
    bool accepted;
};

TEST(ValidateUserPath, AcceptsNormalisesAndRefuses) {
    // The no-break space in UTF-8, two bytes that a check for ASCII blanks would not trim.
    const std::string nbsp = "\xC2\xA0";
    // Trimming and unquoting work together: in "\"/x \"" the blank shows up only once the quotes
    // are gone and is still removed. Two leading slashes are kept as the start of a network path,
    // so "////a" keeps its first pair, the other "//a" becomes "/a", and the result is "///a". A
    // colon is refused only as part of a URL scheme or a drive, not within "/srv/file:x".
    const ValidateCase cases[] = {
        {" \"/home/u/Games/WoW\" ", "/home/u/Games/WoW", true},
        {"\"\"/x\"\"", "/x", true},
        {"\"/x \"", "/x", true},
        {nbsp + "/a" + nbsp, "/a", true},
        {"\\\\server\\share", "//server/share", true},
        {"/a//b///c", "/a/b/c", true},
        {"////a", "///a", true},
        {"/a/b/", "/a/b/", true},
        {"/srv/file:x", "/srv/file:x", true},
        {"   ", "Path is required.", false},
        {"\"\"\"", "Path is required.", false},
        {std::string("/a\0b", 4), "Path is required.", false},
        {"File:/tmp/x", "URL paths are not allowed.", false},
        {"HTTPS://example.org/x", "URL paths are not allowed.", false},
        {"http://x", "URL paths are not allowed.", false},
        {"/tmp/a|b", "Path contains invalid characters.", false},
        {"/tmp/<x>", "Path contains invalid characters.", false},
        {"/tmp/a\"b", "Path contains invalid characters.", false},
        {"/tmp/a^b", "Path contains invalid characters.", false},
        {"/tmp/a\nb", "Path contains invalid characters.", false},
        {"relative/dir", "Path must be an absolute path.", false},
        {"~/Games", "Path must be an absolute path.", false},
        // Drive paths would resolve against the working folder on Linux.
        {"C:", "Path must be an absolute path.", false},
        {"c:Games", "Path must be an absolute path.", false},
        {"C:\\Games\\WoW", "Path must be an absolute path.", false},
    };
    for (const auto& c : cases) {
        auto result = validate_user_path(c.input);
        // This has to stop the test on a mismatch, because the lines below read the value or the
        // error that `accepted` promises.
        ASSERT_EQ(result.has_value(), c.accepted) << c.input;
        if (c.accepted) {
            EXPECT_EQ(*result, c.expected) << c.input;
        } else {
            EXPECT_EQ(result.error().code, "INVALID_PATH") << c.input;
            EXPECT_EQ(result.error().message, c.expected) << c.input;
            // The refusal does not carry the path along.
            EXPECT_FALSE(result.error().path);
        }
    }
}

TEST(PathText, DriveLetterAndNormalisation) {
    // A slash is added only where none follows the colon; "C:\\Games" already has a separator and
    // "1:x" has no drive letter, so both stay.
    EXPECT_EQ(fix_drive_letter("C:"), "C:/");
    EXPECT_EQ(fix_drive_letter("c:Games"), "c:/Games");
    EXPECT_EQ(fix_drive_letter("C:\\Games"), "C:\\Games");
    EXPECT_EQ(fix_drive_letter("1:x"), "1:x");
    EXPECT_EQ(normalize_path_text("//server//share"), "//server/share");
    EXPECT_EQ(normalize_path_text("  "), "");
    // Separators at both ends go and backslashes turn into slashes, but a doubled slash inside
    // stays, unlike in normalize_path_text.
    EXPECT_EQ(to_relative_slash_path("\\Interface\\AddOns\\"), "Interface/AddOns");
    EXPECT_EQ(to_relative_slash_path("/WTF/Account/"), "WTF/Account");
    EXPECT_EQ(to_relative_slash_path("a//b"), "a//b");
    // The byte FF cannot occur in UTF-8, so it is replaced by U+FFFD, whose encoding is EF BF BD.
    EXPECT_EQ(path_to_string(fs::path("/x/\xFF")), "/x/\xEF\xBF\xBD");
}

TEST(PathText, ContainmentByText) {
    struct Case {
        const char* path;
        const char* base;
        bool inside;
    };
    // Case and a trailing slash do not matter, but a match has to end at a component, so
    // "/games/wowx" is not inside "/games/wow". A ".." on either side gives false, since text
    // alone cannot tell where it leads.
    const Case cases[] = {
        {"/Games/WoW/Interface", "/games/wow/", true},
        {"/games/wow", "/games/wow", true},
        {"/games/wowx", "/games/wow", false},
        {"/games/wow2", "/games/wow", false},
        {"/games/wow/../etc", "/games/wow", false},
        {"/games/wow/x", "/games/../games/wow", false},
        {"/anything/at/all", "/", true},
        {"/games/wow//Data", "/games/wow", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_path_inside(c.path, c.base), c.inside) << c.path << " in " << c.base;
    // Only a component that is exactly ".." counts; dots within a longer name do not.
    EXPECT_TRUE(has_parent_dir_component("a/../b"));
    EXPECT_TRUE(has_parent_dir_component(".."));
    EXPECT_FALSE(has_parent_dir_component("..a"));
    EXPECT_FALSE(has_parent_dir_component("a..b"));
    EXPECT_FALSE(has_parent_dir_component("./a"));
    // The root loses its slash like any trailing one, which leaves an empty text.
    EXPECT_EQ(normalize_for_compare("/"), "");
}

TEST(PathText, PlainFileNames) {
    for (std::string_view name : {"", ".", ".."}) EXPECT_FALSE(is_plain_file_name(name)) << name;
    // The explicit length keeps the NUL in the view, and a name with one is refused.
    EXPECT_FALSE(is_plain_file_name(std::string_view("a\0b", 3)));
    // Three dots are an ordinary name on Linux, as are a leading dot and a blank.
    for (std::string_view name : {"...", ".hidden", "a b"}) EXPECT_TRUE(is_plain_file_name(name)) << name;
}

// A fake game tree: wow/interface and wow/wtf (lower case) with an addon, a regular file named
// Data elsewhere, and a link named WTF that points to a folder.
class WowRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "wow/interface/AddOns/MyAddon");
        fs::create_directories(dir / "wow/wtf");
        testing::write_file(dir / "wow/interface/AddOns/MyAddon/MyAddon.toc", "## Title: x");
        fs::create_directories(dir / "fileonly/Interface");
        testing::write_file(dir / "fileonly/Data", "not a folder");
        fs::create_directories(dir / "elsewhere");
        fs::create_directories(dir / "linked/Interface");
        fs::create_directory_symlink(dir / "elsewhere", dir / "linked/WTF");
        fs::create_directories(dir / "upper/DATA");
        fs::create_directories(dir / "upper/INTERFACE");
    }
    // The framework builds a new fixture for each test, so every test starts from an untouched
    // tree.
    TempDir dir;
};

TEST_F(WowRootTest, FindsNearestInstallationIgnoringCase) {
    EXPECT_EQ(find_wow_root(dir / "wow/interface/AddOns/MyAddon/MyAddon.toc"), dir / "wow");
    // Neither "Missing" nor the file below it exists; the climb passes over them and goes on to
    // the parents.
    EXPECT_EQ(find_wow_root(dir / "wow/interface/AddOns/Missing/none.lua"), dir / "wow");
    EXPECT_EQ(find_wow_root(dir / "upper"), dir / "upper");
    // The WTF entry here is a link to a folder and still counts as a marker beside Interface.
    EXPECT_EQ(find_wow_root(dir / "linked/sub"), dir / "linked");
    // Data is a regular file here, which leaves Interface as the only marker, and one is not
    // enough.
    EXPECT_EQ(find_wow_root(dir / "fileonly/x"), std::nullopt);
    auto required = require_wow_root(dir / "fileonly");
    ASSERT_FALSE(required);
    EXPECT_EQ(required.error().message, "Path is not inside a World of Warcraft installation.");
}

// Each layout is made below a fresh home folder; `probe` is asked, `root` is the expected answer
// ("" for none, "~" for the home folder itself).
struct RootCase {
    const char* name;
    std::vector<std::string> folders;
    std::vector<std::string> files;
    std::string probe;
    std::string root;
};

TEST(InstallationRoot, GameFoldersAsTheyReallyAre) {
    // Together the rows state the rule: two of the folders Data, Interface and WTF make a root,
    // and Interface alone does so beside a regular .exe file. The search climbs from the probe and
    // stops at the first folder that qualifies, so "g/sub" wins over "g".
    const std::vector<RootCase> cases = {
        {"classic client without Data", {"g/Interface/AddOns", "g/WTF"}, {"g/WowClassic.exe"}, "g/Interface/AddOns", "g"},
        {"Interface and WTF, no executable", {"g/interface", "g/wtf"}, {}, "g", "g"},
        {"Data and WTF", {"g/Data", "g/WTF"}, {}, "g/WTF/Config.wtf", "g"},
        {"one marker beside an executable", {"g/Interface/AddOns"}, {"g/Wow.EXE"}, "g/Interface/AddOns/X", "g"},
        {"Data alone", {"g/Data"}, {}, "g/Data", ""},
        {"Interface alone", {"g/Interface/AddOns"}, {}, "g/Interface/AddOns", ""},
        {"an executable named like a folder does not count", {"g/Interface", "g/x.exe"}, {}, "g", ""},
        {"a folder below a root", {"g/Data", "g/Interface/AddOns/Foo/Libs"}, {}, "g/Interface/AddOns/Foo/Libs", "g"},
        {"the nearest root wins", {"g/Data", "g/WTF", "g/sub/Interface", "g/sub/WTF"}, {}, "g/sub/Interface", "g/sub"},
        {"home with data and wtf is never a root", {"data", "wtf", "Games"}, {}, "Games", ""},
        {"home with a game folder inside it", {"data", "wtf", "Games/wow/Interface", "Games/wow/WTF"}, {}, "Games/wow/Interface", "Games/wow"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto home = dir / "home";
        fs::create_directories(home);
        // The temporary home becomes the user's home for this round, which is what brings the
        // "never a root" rows into play. It is declared after the folder, so the variable is
        // restored before the folder is removed.
        testing::ScopedEnv env{"HOME", home.c_str()};
        for (const auto& folder : c.folders) fs::create_directories(home / folder);
        for (const auto& file : c.files) testing::write_file(home / file, "MZ");
        // The probe need not exist: "g/WTF/Config.wtf" is never created, yet the search finds "g"
        // above it.
        const auto found = find_wow_root(home / c.probe);
        if (c.root.empty()) {
            EXPECT_EQ(found, std::nullopt) << c.name;
        } else {
            EXPECT_EQ(found, home / c.root) << c.name;
        }
        // This holds even for the rows where home has both data and wtf, which would be enough for
        // any other folder.
        EXPECT_FALSE(is_installation_root(home)) << c.name;
    }
}

TEST(InstallationRoot, SystemFoldersAndTheRootAreNever) {
    // The form with a trailing slash is included because it names the same folder and must not
    // slip past the comparison.
    for (const char* folder : {"/", "/tmp", "/usr", "/home", "/tmp/"}) EXPECT_FALSE(is_installation_root(folder)) << folder;
}

// Where a link the user made in a game may lead, judged on the text of its resolved target. The
// homes do not exist: nothing is created, and HOME under /var/home or /root behaves as any other.
TEST(LinkedFolderRule, RefusesSystemKeyAndDataFoldersAndHonoursThePlayersOwn) {
    struct Case {
        std::string target;
        bool refused;
    };
    struct Home {
        std::string home;
        std::vector<Case> cases;
    };
    const auto cases_for = [](const std::string& h) {
        // The refused folders are matched by whole components, and each has a near miss among the
        // allowed rows: "/usr" and "/usrdata", "/.local/bin" and "/.local/binaries",
        // "com.kestrova.app" and "com.kestrova.app2". The home folder and its parent are refused
        // themselves, while most folders below home are allowed, otherwise no game kept there
        // could use a link.
        return std::vector<Case>{
            {"/", true},
            {"/usr/share", true},
            {"/usr/local/games/AddOns", true},
            {"/etc/ssh", true},
            {"/proc/self/root", true},
            {"/sys/kernel", true},
            {"/dev/shm", true},
            {"/boot/efi", true},
            {h, true},
            {fs::path(h).parent_path().string(), true},
            {h + "/.ssh", true},
            {h + "/.ssh/keys", true},
            {h + "/.gnupg", true},
            {h + "/.pki/nssdb", true},
            {h + "/.config", true},
            {h + "/.config/autostart", true},
            {h + "/.local/share/com.kestrova.app", true},
            {h + "/.local/share/com.kestrova.app/accounts", true},
            {h + "/.local/bin", true},
            {h + "/.local/share/keyrings", true},
            {h + "/.password-store/web", true},
            {h + "/.mozilla/firefox", true},
            {h + "/.aws", true},
            {h + "/.kube", true},
            {h + "/.docker", true},
            {h + "/.local/share/Steam/steamapps/common/WoW/Interface/AddOns", false},
            {h + "/.local/share/keyrings.old/AddOns", false},
            {h + "/.local/binaries/AddOns", false},
            {h + "/Games/Shared/AddOns", false},
            {h + "/.wine/drive_c/Program Files/World of Warcraft/Interface/AddOns", false},
            {h + "/.local/share/lutris/prefixes/wow/drive_c/WoW/WTF", false},
            {h + "/.local/share/com.kestrova.app2/AddOns", false},
            {h + "/.config.old/AddOns", false},
            {"/mnt/games/AddOns", false},
            {"/media/someone/disk/AddOns", false},
            {"/run/media/someone/disk/AddOns", false},
            {"/usrdata/AddOns", false},
            {"/opt/games/AddOns", false},
            {"/srv/games/WTF", false},
        };
    };
    // With HOME at "/root" the parent row becomes "/", and the allowed rows show that "/root" is
    // not treated as a system folder then.
    const Home homes[] = {
        {"/var/home/someone", cases_for("/var/home/someone")},
        {"/root", cases_for("/root")},
    };
    for (const auto& home : homes) {
        testing::ScopedEnv env{"HOME", home.home.c_str()};
        // Without a value the data folder is taken below ".local/share", as the rows expect; one
        // inherited from the user's session would move it and fail them.
        testing::ScopedEnv xdg{"XDG_DATA_HOME", nullptr};
        for (const auto& c : home.cases) {
            EXPECT_EQ(is_refused_link_target(c.target), c.refused) << home.home << ": " << c.target;
        }
    }
}

TEST(LinkedFolderRule, TheDataFolderFollowsXdgDataHome) {
    testing::ScopedEnv env{"HOME", "/var/home/someone"};
    testing::ScopedEnv xdg{"XDG_DATA_HOME", "/srv/data"};
    // The protected folder moves with the variable: it is now below "/srv/data", its neighbours
    // there stay allowed, and the usual place under home is no longer refused.
    EXPECT_TRUE(is_refused_link_target("/srv/data/com.kestrova.app/AddOns"));
    EXPECT_FALSE(is_refused_link_target("/srv/data/lutris/AddOns"));
    EXPECT_FALSE(is_refused_link_target("/var/home/someone/.local/share/com.kestrova.app"));
}

TEST_F(WowRootTest, ChildLookupKeepsTheSpellingOnDisk) {
    // The answer carries the name found in the folder, "interface", and not the one asked for, so
    // paths built from it exist on a case-sensitive disk.
    EXPECT_EQ(find_child_dir_ignore_case(dir / "wow", "Interface"), dir / "wow/interface");
    EXPECT_EQ(find_child_dir_ignore_case(dir / "wow/interface", "addons"), dir / "wow/interface/AddOns");
    // The kind has to match as well as the name: Data is a file here, so only the file lookup
    // finds it.
    EXPECT_EQ(find_child_dir_ignore_case(dir / "fileonly", "data"), std::nullopt);
    EXPECT_EQ(find_child_file_ignore_case(dir / "fileonly", "DATA"), dir / "fileonly/Data");
    EXPECT_EQ(find_child_file_ignore_case(dir / "wow", "interface"), std::nullopt);
    // A parent that does not exist gives no result instead of an exception.
    EXPECT_EQ(find_child_dir_ignore_case(dir / "missing", "x"), std::nullopt);
}

}  // namespace
}  // namespace kestrova
