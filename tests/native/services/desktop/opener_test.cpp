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
        testing::RecordingDesktop desktop;
        auto result = open_external_url(desktop, c.url);
        if (c.opened) {
            EXPECT_TRUE(result) << c.url;
            EXPECT_EQ(desktop.opened, std::vector<std::string>{*c.opened});
        } else {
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

    auto relative = open_user_path(desktop, "relative/path");
    EXPECT_EQ(relative.error(), command_error_new("INVALID_PATH", "Path must be an absolute path."));
    auto missing = open_user_path(desktop, (dir / "missing").string());
    EXPECT_EQ(missing.error(), command_error_new("NOT_FOUND", "Path does not exist."));
    EXPECT_TRUE(desktop.opened.empty());

    EXPECT_TRUE(open_user_path(desktop, " " + dir.path().string() + "//a file "));
    EXPECT_EQ(desktop.opened, std::vector<std::string>{(dir / "a file").string()});

    desktop.open_error = "failed";
    EXPECT_EQ(open_user_path(desktop, dir.path().string()).error(),
              command_error_new("OPEN_PATH_FAILED", "failed"));
}

TEST(ShowItemInFolder, CreatesAMissingFileAndRevealsTheCanonicalPath) {
    testing::TempDir dir;
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    testing::RecordingDesktop desktop;

    ASSERT_TRUE(show_item_in_folder(desktop, (dir / "link/new/dev-mode.log").string()));
    EXPECT_EQ(fs::file_size(dir / "real/new/dev-mode.log"), 0u);
    EXPECT_EQ(desktop.revealed, std::vector<fs::path>{fs::canonical(dir / "real/new/dev-mode.log")});

    desktop.reveal_error = "no file manager";
    EXPECT_EQ(show_item_in_folder(desktop, (dir / "real").string()).error(),
              command_error_new("REVEAL_FAILED", "no file manager"));
}

TEST(ShowItemInFolder, MissingItemWhoseFolderCannotBeMadeIsNotFound) {
    testing::TempDir dir;
    testing::write_file(dir / "plain-file", "x");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    testing::RecordingDesktop desktop;
    for (const auto& path : {dir / "plain-file/child.log", dir / "dangling"}) {
        EXPECT_EQ(show_item_in_folder(desktop, path.string()).error(),
                  command_error_new("NOT_FOUND", "Path does not exist."))
            << path;
    }
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_TRUE(desktop.revealed.empty());
}

TEST(ShowOpenDialog, AnswersAListEvenWhenCancelled) {
    testing::RecordingDesktop desktop;
    EXPECT_EQ(*show_open_dialog(desktop, {}), json::array());
    desktop.pick_answer = std::optional<fs::path>("/games/WoW");
    EXPECT_EQ(*show_open_dialog(desktop, {}), json::array({"/games/WoW"}));
    desktop.pick_answer = fail("INVALID_PATH", "not a local file");
    EXPECT_EQ(show_open_dialog(desktop, {}).error(), command_error_new("INVALID_PATH", "not a local file"));
}

TEST(OpenCommands, GoThroughTheContextDesktop) {
    testing::CommandChannel channel;
    EXPECT_EQ(channel.call("open_external_url", {{"url", "https://x.example"}}).payload["code"],
              "OPEN_URL_FAILED");

    testing::RecordingDesktop desktop;
    channel.context.desktop = &desktop;
    EXPECT_EQ(channel.call("open_external_url", {{"url", "https://x.example"}}).payload, json(nullptr));
    desktop.pick_answer = std::optional<fs::path>("/picked");
    const json options{{"properties", {"openFile", "openDirectory"}},
                       {"filters", {{{"name", "Archives"}, {"extensions", {"*", "zip"}}}}}};
    EXPECT_EQ(channel.call("show_open_dialog", {{"options", options}}).payload, json::array({"/picked"}));
    ASSERT_EQ(desktop.picks.size(), 1u);
    EXPECT_EQ(desktop.picks[0].kind, PickKind::Folder);
    ASSERT_EQ(desktop.picks[0].filters.size(), 1u);
    EXPECT_EQ(desktop.picks[0].filters[0].extensions, std::vector<std::string>{"zip"});

    auto refused = channel.call("show_open_dialog", {{"options", {{"filters", {{{"name", "x"}}}}}}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.payload,
              json("invalid args `options` for command `show_open_dialog`: missing field `extensions`"));
    EXPECT_EQ(desktop.picks.size(), 1u);
}

}  // namespace
}  // namespace kestrova
