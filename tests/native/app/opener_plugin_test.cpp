/*
 * Checks which opener commands reach the desktop, using the access list from the app's own
 * configuration. The answer has two layers: an empty optional means the command does not belong to
 * this plugin, otherwise it holds a JSON result or a refusal text. RecordingDesktop notes what was
 * opened, so a refusal must also leave its list empty.
 */
#include "app/opener_plugin.hpp"

#include <gtest/gtest.h>

#include "core/app_configuration.hpp"
#include "support/recording_desktop.hpp"

namespace kestrova {
namespace {

TEST(OpenerPlugin, OpensOnlyUrlsInsideTheGrantedScope) {
    const AccessList access = build_app_configuration().access;
    struct Case {
        json url;
        bool opened;
        const char* refusal;
    };
    const std::vector<Case> cases = {
        {"https://example.org/x", true, ""},
        {"mailto:a@example.org", true, ""},
        {"file:///etc/passwd", false, "Not allowed to open url file:///etc/passwd"},
        {"javascript:alert(1)", false, "Not allowed to open url javascript:alert(1)"},
        {1, false,
         "invalid args `url` for command `plugin:opener|open_url`: invalid type: integer `1`, expected a "
         "string"},
    };
    for (const auto& c : cases) {
        // A fresh desktop for each case keeps earlier openings out of the comparison.
        testing::RecordingDesktop desktop;
        auto answer = run_opener_command(access, &desktop, "open_url", {{"url", c.url}});
        ASSERT_TRUE(answer.has_value()) << c.url;
        if (c.opened) {
            // Success carries no data, just null.
            EXPECT_EQ(*answer, json(nullptr)) << c.url;
            EXPECT_EQ(desktop.opened, std::vector<std::string>{c.url.get<std::string>()});
        } else {
            EXPECT_EQ(*answer, std::unexpected(std::string(c.refusal))) << c.url;
            EXPECT_TRUE(desktop.opened.empty()) << c.url;
        }
    }
}

// open_path belongs to the plugin but is answered with a refusal, whereas "other" gives no answer
// at all.
TEST(OpenerPlugin, PathCommandsAreRefusedAndOthersAreNotItsOwn) {
    const AccessList access = build_app_configuration().access;
    testing::RecordingDesktop desktop;
    EXPECT_EQ(*run_opener_command(access, &desktop, "open_path", {{"path", "/tmp"}}),
              std::unexpected(std::string("plugin:opener|open_path is not supported")));
    EXPECT_FALSE(run_opener_command(access, &desktop, "other", json::object()).has_value());
    EXPECT_TRUE(desktop.opened.empty());
}

}  // namespace
}  // namespace kestrova
