/*
 * Covers what is handed to the desktop for opening, revealing and picking, with RecordingDesktop
 * in its place: it notes each request and gives back a preset answer or error. Input is checked
 * before the desktop is involved, so the refusal cases expect both an exact error and an empty
 * record. show_item_in_folder is the one call here that may create a file, and its tests pin down
 * where. The last test sends the same calls through the command channel, which reaches the desktop
 * by way of its context.
 */
#include "services/desktop/opener.hpp"

#include <gtest/gtest.h>

#include "support/command_channel.hpp"
#include "support/recording_desktop.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

TEST(OpenExternalUrl, HandsOnlyTrimmedHttpUrlsToTheDesktop) {
    struct Case {
        const char* url;
        std::optional<std::string> opened;
    };
    // Outer white space is trimmed, after which the text goes on unchanged, with its inner space
    // and upper case intact. A line break left inside after trimming is refused, whereas one at
    // the end is trimmed away. The scheme is compared without regard to case.
    const std::vector<Case> cases = {
        {"  https://example.org/a b \n", "https://example.org/a b"},
        {"HTTP://EXAMPLE.ORG", "HTTP://EXAMPLE.ORG"},
        {"mailto:a@example.org", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"https://example.org/\nx", std::nullopt},
        {"https://example.org/\rx", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"   ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // A new recorder for each URL, so the list of opened items holds just this case's request.
        testing::RecordingDesktop desktop;
        auto result = open_external_url(desktop, c.url);
        if (c.opened) {
            EXPECT_TRUE(result) << c.url;
            EXPECT_EQ(desktop.opened, std::vector<std::string>{*c.opened});
        } else {
            // Must stop the test on failure, because error() is read next and a successful result
            // has none.
            ASSERT_FALSE(result) << c.url;
            EXPECT_EQ(result.error(),
                      command_error_new("INVALID_URL", "Only http and https URLs are allowed."));
            EXPECT_TRUE(desktop.opened.empty()) << c.url;
        }
    }
}

TEST(OpenExternalUrl, OpenerFailureCarriesItsText) {
    testing::RecordingDesktop desktop;
    desktop.open_error = "no handler";
    EXPECT_EQ(open_external_url(desktop, "https://x.example").error(),
              command_error_new("OPEN_URL_FAILED", "no handler"));
}

TEST(OpenUserPath, ChecksThePathBeforeOpening) {
    testing::TempDir dir;
    testing::write_file(dir / "a file", "x");
    testing::RecordingDesktop desktop;

    // The form of the path is checked before its existence: a relative path gives INVALID_PATH, an
    // absolute one with nothing there gives NOT_FOUND.
    auto relative = open_user_path(desktop, "relative/path");
    EXPECT_EQ(relative.error(), command_error_new("INVALID_PATH", "Path must be an absolute path."));
    auto missing = open_user_path(desktop, (dir / "missing").string());
    EXPECT_EQ(missing.error(), command_error_new("NOT_FOUND", "Path does not exist."));
    EXPECT_TRUE(desktop.opened.empty());

    // The outer spaces are trimmed and the double slash is reduced to one, while the space inside
    // the file name stays.
    EXPECT_TRUE(open_user_path(desktop, " " + dir.path().string() + "//a file "));
    EXPECT_EQ(desktop.opened, std::vector<std::string>{(dir / "a file").string()});

    desktop.open_error = "failed";
    EXPECT_EQ(open_user_path(desktop, dir.path().string()).error(),
              command_error_new("OPEN_PATH_FAILED", "failed"));
}

// <tmp>/xdg holds the data folder, <tmp>/home the user's home, <tmp>/outside what no reveal may touch.
class ShowItemInFolder : public ::testing::Test {
  protected:
    // The data folder exists from the start, so the tests show what happens inside it and not how
    // it comes to be. The outside folder starts empty, which lets a test prove that nothing was
    // made there.
    void SetUp() override {
        fs::create_directories(data_folder());
        fs::create_directories(dir / "home/.config");
        fs::create_directories(dir / "outside");
    }
    fs::path data_folder() const { return dir / "xdg/com.kestrova.app"; }

    // Has to be declared before the two variables, whose values are built from its path.
    testing::TempDir dir;
    testing::ScopedEnv xdg{"XDG_DATA_HOME", (dir / "xdg").c_str()};
    testing::ScopedEnv home{"HOME", (dir / "home").c_str()};
    testing::RecordingDesktop desktop;
};

TEST_F(ShowItemInFolder, CreatesAMissingFileOnlyInsideTheDataFolder) {
    fs::create_directories(data_folder() / "real");
    fs::create_directory_symlink(data_folder() / "real", data_folder() / "link");
    struct Case {
        std::string name;
        fs::path asked;
        fs::path created;
    };
    // Missing parent folders are made along with the file. For the third case link leads to real,
    // so link/new/y.log has to appear as real/new/y.log; the link is accepted because its target
    // is still within the data folder.
    const Case cases[] = {
        {"developer log", data_folder() / "dev-mode.log", data_folder() / "dev-mode.log"},
        {"missing folders inside", data_folder() / "logs/new/x.log", data_folder() / "logs/new/x.log"},
        {"through a link that stays inside", data_folder() / "link/new/y.log", data_folder() / "real/new/y.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One recorder serves all cases, so it is emptied to compare with exactly one entry.
        desktop.revealed.clear();
        ASSERT_TRUE(show_item_in_folder(desktop, c.asked.string()));
        EXPECT_EQ(fs::file_size(c.created), 0u);
        // The path revealed is the resolved one, with links replaced by what they point to.
        EXPECT_EQ(desktop.revealed, std::vector<fs::path>{fs::canonical(c.created)});
    }

    // real already exists, so nothing needs creating here and the error comes from the desktop
    // alone.
    desktop.reveal_error = "no file manager";
    EXPECT_EQ(show_item_in_folder(desktop, (data_folder() / "real").string()).error(),
              command_error_new("REVEAL_FAILED", "no file manager"));
}

TEST_F(ShowItemInFolder, AMissingItemOutsideTheDataFolderIsNotFoundAndNothingIsMade) {
    testing::write_file(data_folder() / "plain-file", "x");
    fs::create_symlink(dir / "outside/nowhere", data_folder() / "dangling");
    fs::create_directory_symlink(dir / "outside", data_folder() / "escape");
    struct Case {
        std::string name;
        fs::path asked;
        fs::path never_made;
    };
    // never_made names the first thing a wrong creation would leave behind, often a parent and not
    // the file: .config exists already, so for the autostart entry it is the autostart folder. The
    // entries for links name the place the link leads to. COM.kestrova.app lies outside because
    // the folder name is compared with its case.
    const Case cases[] = {
        {"autostart entry", dir / "home/.config/autostart/x.desktop", dir / "home/.config/autostart"},
        {"folder under home", dir / "home/new/deeper/file", dir / "home/new"},
        {"file beside the data folder", dir / "xdg/other.log", dir / "xdg/other.log"},
        {"data folder's name with another case", dir / "xdg/COM.kestrova.app/x.log", dir / "xdg/COM.kestrova.app"},
        {"link in the data folder leading out", data_folder() / "escape/made.log", dir / "outside/made.log"},
        {"dangling link in the data folder", data_folder() / "dangling", dir / "outside/nowhere"},
        {"below a file in the data folder", data_folder() / "plain-file/child.log", data_folder() / "plain-file/child.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show_item_in_folder(desktop, c.asked.string()).error(),
                  command_error_new("NOT_FOUND", "Path does not exist."));
        // Looks at the entry without following links, so even a dangling link made there would
        // count as something created.
        EXPECT_FALSE(fs::exists(fs::symlink_status(c.never_made)));
    }
    EXPECT_EQ(testing::names_in(dir / "outside"), std::vector<std::string>{});
    EXPECT_TRUE(desktop.revealed.empty());
}

TEST(ShowOpenDialog, AnswersAListEvenWhenCancelled) {
    testing::RecordingDesktop desktop;
    // Without a choice the answer is an empty list, not null or an error, so callers can treat it
    // like any other list.
    EXPECT_EQ(*show_open_dialog(desktop, {}), json::array());
    desktop.pick_answer = std::optional<fs::path>("/games/WoW");
    EXPECT_EQ(*show_open_dialog(desktop, {}), json::array({"/games/WoW"}));
    // A failure of the dialog differs from a cancelled one: its code and text are passed on
    // unchanged.
    desktop.pick_answer = fail("INVALID_PATH", "not a local file");
    EXPECT_EQ(show_open_dialog(desktop, {}).error(), command_error_new("INVALID_PATH", "not a local file"));
}

TEST(OpenCommands, GoThroughTheContextDesktop) {
    // The context starts without a recorder, and the call then answers with an ordinary error the
    // caller can read.
    testing::CommandChannel channel;
    EXPECT_EQ(channel.call("open_external_url", {{"url", "https://x.example"}}).payload["code"],
              "OPEN_URL_FAILED");

    testing::RecordingDesktop desktop;
    // The context takes a plain pointer, and the next call on the same channel already uses it.
    channel.context.desktop = &desktop;
    EXPECT_EQ(channel.call("open_external_url", {{"url", "https://x.example"}}).payload, json(nullptr));
    desktop.pick_answer = std::optional<fs::path>("/picked");
    // Asking for files and folders together opens a folder dialog. The * among the extensions is
    // dropped, so only zip reaches the desktop.
    const json options{{"properties", {"openFile", "openDirectory"}},
                       {"filters", {{{"name", "Archives"}, {"extensions", {"*", "zip"}}}}}};
    EXPECT_EQ(channel.call("show_open_dialog", {{"options", options}}).payload, json::array({"/picked"}));
    ASSERT_EQ(desktop.picks.size(), 1u);
    EXPECT_EQ(desktop.picks[0].kind, PickKind::Folder);
    ASSERT_EQ(desktop.picks[0].filters.size(), 1u);
    EXPECT_EQ(desktop.picks[0].filters[0].extensions, std::vector<std::string>{"zip"});

    // A filter without extensions is refused while the arguments are read. The payload is then a
    // plain string, not an object with a code, and the count of picks stays at 1 because no dialog
    // was opened.
    auto refused = channel.call("show_open_dialog", {{"options", {{"filters", {{{"name", "x"}}}}}}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.payload,
              json("invalid args `options` for command `show_open_dialog`: missing field `extensions`"));
    EXPECT_EQ(desktop.picks.size(), 1u);
}

}  // namespace
}  // namespace kestrova
