/*
 * Drives the settings, window, data path and config commands by name through a command channel,
 * then checks both the reply and what is left on disk. The fixture points XDG_DATA_HOME at a fresh
 * temporary folder, so the tests can seed or read the same state file the commands use. A reply
 * has an ok flag and a JSON payload: the result on success, a code and message on failure.
 */
#include <gtest/gtest.h>

#include "kestrova/build_settings.hpp"
#include "support/command_channel.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// Window double that appends accepted colours to colors and fails with the text in refusal when
// that is set. The setter does not look at available, so the command itself has to ask
// is_available first.
class RecordingWindow final : public WindowPort {
public:
    bool is_available() const override { return available; }
    Result<void> set_background_color(Rgba color) override {
        // The test below expects WINDOW_ERROR with this text, so the command must replace the
        // port's own code and keep its message.
        if (refusal) return fail("ANY", *refusal);
        colors.push_back(color);
        return {};
    }
    std::vector<Rgba> colors;
    std::optional<std::string> refusal;
    bool available = true;
};

class AppCommands : public ::testing::Test {
protected:
    // Declaration order matters: dir must exist before xdg reads its path, and the variable is set
    // before channel is built.
    testing::TempDir dir;
    testing::ScopedEnv xdg{"XDG_DATA_HOME", dir.path().c_str()};
    testing::CommandChannel channel;
    fs::path state_file() const { return dir / "com.kestrova.app/state.json"; }
};

TEST_F(AppCommands, ReadsWithoutStateFileAnswerDefaultsAndCreateNothing) {
    EXPECT_EQ(channel.call("get_dev_mode").payload, (json{{"enabled", false}}));
    EXPECT_EQ(channel.call("get_app_language").payload, json(nullptr));
    EXPECT_FALSE(fs::exists(state_file()));
}

TEST_F(AppCommands, LanguageIsCheckedByteForByte) {
    struct Case {
        const char* language;
        bool accepted;
    };
    // The accepted case runs first, so the three refusals meet an existing state file and would be
    // caught rewriting it. "en " shows that input is not trimmed.
    for (const Case& c : {Case{"zh-cn", true}, Case{"ZH-CN", false}, Case{"en ", false}, Case{"it", false}}) {
        const auto before = fs::exists(state_file()) ? testing::read_file(state_file()) : "";
        auto reply = channel.call("set_app_language", {{"language", c.language}});
        EXPECT_EQ(reply.ok, c.accepted) << c.language;
        if (c.accepted) {
            EXPECT_EQ(reply.payload, json(c.language));
            EXPECT_EQ(channel.call("get_app_language").payload, json(c.language));
        } else {
            EXPECT_EQ(reply.payload, (json{{"code", "IO_ERROR"}, {"message", std::string("Unsupported language: ") + c.language}}));
            EXPECT_EQ(fs::exists(state_file()) ? testing::read_file(state_file()) : "", before) << c.language;
        }
    }
}

TEST_F(AppCommands, DevModeKeepsOtherKeysAndDropsTheLogWhenSwitchedOff) {
    testing::write_file(state_file(), R"({"guestMode": true, "language": "pl"})");
    EXPECT_EQ(channel.call("set_dev_mode", {{"enabled", true}}).payload, (json{{"enabled", true}}));
    testing::write_file(dir / "com.kestrova.app/dev-mode.log", "line\n");
    EXPECT_EQ(channel.call("set_dev_mode", {{"enabled", false}}).payload, (json{{"enabled", false}}));
    EXPECT_FALSE(fs::exists(dir / "com.kestrova.app/dev-mode.log"));
    EXPECT_EQ(channel.call("set_dev_mode", {{"enabled", false}}).payload, (json{{"enabled", false}}));
    // The two seeded keys become five: guestMode and language survive, while authBackendUrl and
    // setupCompleted are filled in as null and false. Comparing raw text also pins key order and
    // indent.
    EXPECT_EQ(testing::read_file(state_file()),
              "{\n  \"guestMode\": true,\n  \"authBackendUrl\": null,\n  \"devMode\": false,\n"
              "  \"language\": \"pl\",\n  \"setupCompleted\": false\n}");
}

TEST_F(AppCommands, BrokenStateFailsLoadingCommands) {
    testing::write_file(state_file(), R"({"language": "en"} x)");
    for (const char* name : {"get_dev_mode", "get_app_language"}) {
        auto reply = channel.call(name);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.payload["code"], "IO_ERROR") << name;
    }
    EXPECT_EQ(channel.call("set_dev_mode", {{"enabled", true}}).payload["code"], "IO_ERROR");
    // The failed write must leave the unreadable text alone rather than replace it with defaults.
    EXPECT_EQ(testing::read_file(state_file()), R"({"language": "en"} x)");
}

TEST_F(AppCommands, WindowBackgroundColours) {
    struct Case {
        const char* color;
        std::optional<Rgba> expected;
    };
    // Outer spaces are trimmed and three digits are doubled, so a becomes 0xaa; alpha is 255. Five
    // digits, a lone # or a missing # are refused.
    const Case cases[] = {
        {" #abc ", Rgba{0xaa, 0xbb, 0xcc, 255}},
        {"#1A2b3C", Rgba{0x1a, 0x2b, 0x3c, 255}},
        {"#12345", std::nullopt},
        {"abc", std::nullopt},
        {"#", std::nullopt},
        {"#ggg", std::nullopt},
        {"", std::nullopt},
    };
    RecordingWindow window;
    channel.context.window = &window;
    for (const auto& c : cases) {
        window.colors.clear();
        auto reply = channel.call("set_window_background", {{"color", c.color}});
        if (c.expected) {
            EXPECT_TRUE(reply.ok) << c.color;
            EXPECT_EQ(reply.payload, json(nullptr));
            EXPECT_EQ(window.colors, std::vector<Rgba>{*c.expected}) << c.color;
        } else {
            EXPECT_EQ(reply.payload, (json{{"code", "INVALID_COLOR"},
                                           {"message", "Window background color must be a hex value."}}))
                << c.color;
            EXPECT_TRUE(window.colors.empty());
        }
    }
    window.refusal = "the view is gone";
    EXPECT_EQ(channel.call("set_window_background", {{"color", "#000000"}}).payload,
              (json{{"code", "WINDOW_ERROR"}, {"message", "the view is gone"}}));
    // No window at all, or the shell's window already closed.
    window.refusal.reset();
    window.available = false;
    // The casts give both list entries one type, which the range-for needs to deduce the list.
    for (WindowPort* gone : {static_cast<WindowPort*>(nullptr), static_cast<WindowPort*>(&window)}) {
        channel.context.window = gone;
        EXPECT_EQ(channel.call("set_window_background", {{"color", "#000000"}}).payload,
                  (json{{"code", "WINDOW_UNAVAILABLE"}, {"message", "The main window is not available."}}));
    }
    EXPECT_TRUE(window.colors.empty());
}

TEST_F(AppCommands, DataPathAndPublicConfig) {
    auto reply = channel.call("get_user_data_path");
    EXPECT_EQ(reply.payload, json((dir / "com.kestrova.app").string()));
    EXPECT_TRUE(fs::is_directory(dir / "com.kestrova.app"));
    EXPECT_EQ(channel.call("get_public_config").payload, (json{{"backendUrl", build::kBackendUrl}}));
    EXPECT_TRUE(std::string(build::kBackendUrl).ends_with("/"));
}

// Uses no fixture, since AppCommands would set an absolute XDG_DATA_HOME.
TEST(AppDataDir, RelativeXdgFallsBackToHome) {
    testing::TempDir home;
    testing::ScopedEnv xdg("XDG_DATA_HOME", "relative/data");
    testing::ScopedEnv home_env("HOME", home.path().c_str());
    testing::CommandChannel channel;
    EXPECT_EQ(channel.call("get_user_data_path").payload,
              json((home / ".local/share/com.kestrova.app").string()));
}

}  // namespace
}  // namespace kestrova
