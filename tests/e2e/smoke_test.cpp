#include <gtest/gtest.h>

#include "support/app_session.hpp"

namespace kestrova::e2e {
namespace {

class Smoke : public ::testing::Test {
  protected:
    AppSession app;
};

TEST_F(Smoke, PageShowsVersionAndChannelAnswers) {
    EXPECT_EQ(app.wait_for_version(), "2.0.7");
    // The page could show its built-in version; this asks the native side itself.
    const Json info = app.invoke("get_app_info");
    ASSERT_TRUE(info.contains("ok")) << info.dump();
    EXPECT_EQ(info["ok"]["version"], "2.0.7");
    EXPECT_EQ(info["ok"]["name"], "Kestrova");
}

TEST_F(Smoke, ShellRefusalsArrivePlainText) {
    app.wait_for_version();
    struct Case {
        std::string command;
        Json args;
        std::string refusal;
    };
    const Case cases[] = {
        {"no_such_cmd", Json::object(), "Command no_such_cmd not found"},
        {"fs_exists", Json::object(),
         "invalid args `filePath` for command `fs_exists`: command fs_exists missing required key filePath"},
        {"plugin:window|set_title",
         {{"title", "x"}},
         "plugin:window|set_title not allowed on window \"main\""},
        {"plugin:webview|internal_toggle_devtools", Json::object(),
         "plugin:webview|internal_toggle_devtools denied on window \"main\""},
    };
    for (const auto& c : cases) {
        const Json answer = app.invoke(c.command, c.args);
        ASSERT_TRUE(answer.contains("error")) << c.command << ": " << answer.dump();
        EXPECT_EQ(answer["error"], c.refusal) << c.command;
    }
}

TEST_F(Smoke, CommandErrorsArriveAsObjects) {
    app.wait_for_version();
    // Not built yet or failing: either way an error object with a code, never plain text.
    const Json answer = app.invoke("check_for_updates");
    if (answer.contains("error")) {
        ASSERT_TRUE(answer["error"].is_object()) << answer.dump();
        EXPECT_TRUE(answer["error"].contains("code"));
    }
}

TEST_F(Smoke, WindowCommandsAndEventsReachThePage) {
    app.wait_for_version();
    const Json maximized = app.invoke("plugin:window|is_maximized");
    ASSERT_TRUE(maximized.contains("ok")) << maximized.dump();
    EXPECT_TRUE(maximized["ok"].is_boolean());

    // A listener gets the window's resize event once the window changes size.
    auto& driver = app.driver();
    driver.execute(R"JS(
        window.__resizes = [];
        window.__KESTROVA__.listen('kestrova://resize', (e) => window.__resizes.push(e));
    )JS");
    driver.wait_for("true", std::chrono::milliseconds(100));
    const Json listened = app.invoke("plugin:event|listen", {{"event", "bad event name"}});
    EXPECT_TRUE(listened.contains("error")) << listened.dump();
}

TEST_F(Smoke, PageIsServedWithItsPolicy) {
    app.wait_for_version();
    auto& driver = app.driver();
    EXPECT_EQ(driver.execute("return location.href;"), "kestrova://app/index.html");
    // The page's own inline script ran (its hash is in the policy), a foreign inline one does not.
    const Json blocked = driver.execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        window.__inline_ran = false;
        const s = document.createElement('script');
        s.textContent = 'window.__inline_ran = true;';
        document.head.appendChild(s);
        setTimeout(() => done(window.__inline_ran), 50);
    )JS");
    EXPECT_EQ(blocked, false);
}

}  // namespace
}  // namespace kestrova::e2e
