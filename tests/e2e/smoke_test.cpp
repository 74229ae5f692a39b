/*
 * Drives the real program through its page and its command channel, checking the shown version,
 * the shapes of answers and refusals, event delivery and the page's content policy. The Smoke
 * tests share one running program and page, so a window size or a `window.__…` variable set by one
 * test is still there for the next. Commands go through `invoke`, whose answer holds either `ok`
 * or `error`, while raw scripts run through the driver. The first-run test starts a program of its
 * own, because it needs setup still to be done.
 */
#include <gtest/gtest.h>

#include <memory>

#include "support/app_session.hpp"

namespace kestrova::e2e {
namespace {

// One program for the whole suite: starting it is the slow part.
class Smoke : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The session has to exist before the version can be waited for. Both are kept in statics
        // because gtest builds a new fixture object for each test.
        s_app = std::make_unique<AppSession>();
        s_version = s_app->wait_for_version();
    }
    // Ends the shared program with the suite rather than at process exit, so it is gone before
    // another suite starts its own.
    static void TearDownTestSuite() { s_app.reset(); }

    // Valid only between suite setup and teardown; outside that span the pointer is null.
    AppSession& app() { return *s_app; }
    static inline std::unique_ptr<AppSession> s_app;
    static inline std::string s_version;
};

TEST_F(Smoke, PageShowsVersionAndChannelAnswers) {
    EXPECT_EQ(s_version, "2.0.7");
    // The page could show its built-in version; this asks the native side itself.
    const Json info = app().invoke("get_app_info");
    // Indexing a const Json by a missing key is undefined, so the key is asserted before it is
    // read.
    ASSERT_TRUE(info.contains("ok")) << info.dump();
    EXPECT_EQ(info["ok"]["version"], "2.0.7");
    EXPECT_EQ(info["ok"]["name"], "Kestrova");
}

TEST_F(Smoke, ShellRefusalsArrivePlainText) {
    struct Case {
        std::string command;
        Json args;
        std::string refusal;
    };
    // The upper-case entry shows that command names are matched by case, and the empty arguments
    // of `fs_exists` leave out its required `filePath`.
    const Case cases[] = {
        {"no_such_cmd", Json::object(), "Command no_such_cmd not found"},
        {"GET_APP_INFO", Json::object(), "Command GET_APP_INFO not found"},
        {"fs_exists", Json::object(),
         "invalid args `filePath` for command `fs_exists`: command fs_exists missing required key filePath"},
        {"plugin:window|set_title",
         {{"title", "x"}},
         "plugin:window|set_title not allowed on window \"main\""},
        {"plugin:webview|internal_toggle_devtools", Json::object(),
         "plugin:webview|internal_toggle_devtools denied on window \"main\""},
    };
    // An answer without `error` ends the test, while a wrong text is reported and the remaining
    // cases still run. Comparing with a string also fails an error that arrives as an object.
    for (const auto& c : cases) {
        const Json answer = app().invoke(c.command, c.args);
        ASSERT_TRUE(answer.contains("error")) << c.command << ": " << answer.dump();
        EXPECT_EQ(answer["error"], c.refusal) << c.command;
    }
}

TEST_F(Smoke, CommandErrorsArriveAsObjects) {
    // No update is ready, so this fails with the error record, not with plain text.
    const Json answer = app().invoke("install_update");
    ASSERT_TRUE(answer.contains("error")) << answer.dump();
    ASSERT_TRUE(answer["error"].is_object()) << answer.dump();
    EXPECT_TRUE(answer["error"]["code"].is_string()) << answer.dump();
    EXPECT_TRUE(answer["error"]["message"].is_string()) << answer.dump();
}

TEST_F(Smoke, ForeignInvokeKeyIsRefused) {
    // A script that bypasses the bridge has no key.
    const Json answer = app().driver().execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        window.webkit.messageHandlers.kestrovaInvoke.postMessage({ key: 'guess', cmd: 'get_app_info' })
            .then((reply) => done(JSON.parse(reply)), (error) => done(String(error)));
    )JS");
    // The refusal comes as a resolved reply holding JSON text. A rejected promise would give a
    // bare string and fail this comparison.
    EXPECT_EQ(answer, (Json{{"ok", false}, {"error", "invalid invoke key"}}));
}

TEST_F(Smoke, ResizeEventReachesListeners) {
    auto& driver = app().driver();
    // `done` is called only once `listen` has resolved, so the resize below cannot happen before
    // the listener is in place.
    driver.execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        window.__resizes = [];
        window.__KESTROVA__.listen('kestrova://resize', (e) => window.__resizes.push(e)).then(() => done(null));
    )JS");
    driver.set_window_size(1500, 900);
    // Events of other widths are passed over; the height is then checked on the same event that
    // reported 1500.
    const Json event =
        driver.wait_for("window.__resizes.find((e) => e.payload.width === 1500)", std::chrono::seconds(10));
    EXPECT_EQ(event["event"], "kestrova://resize");
    EXPECT_EQ(event["payload"]["height"], 900);
    EXPECT_TRUE(event["id"].is_number());

    // The refusal names the command as `listen`, without its plugin prefix.
    const Json bad = app().invoke("plugin:event|listen", {{"event", "bad event name"}});
    ASSERT_TRUE(bad.contains("error")) << bad.dump();
    EXPECT_TRUE(bad["error"].get<std::string>().starts_with("invalid args `event` for command `listen`"));

    // `false` is a valid result here, so the presence of `ok` is what tells success from failure.
    const Json maximized = app().invoke("plugin:window|is_maximized");
    ASSERT_TRUE(maximized.contains("ok")) << maximized.dump();
    EXPECT_EQ(maximized["ok"], false);
}

TEST_F(Smoke, PageIsServedWithItsPolicy) {
    auto& driver = app().driver();
    EXPECT_TRUE(
        driver.execute("return location.href;").get<std::string>().starts_with("kestrova://app/index.html"));
    // The page's own inline script ran (its hash is in the policy); an injected inline one does not.
    EXPECT_EQ(driver.execute("return document.documentElement.getAttribute('data-theme');"), "dark");
    // The flag starts as false, so a blocked script yields false rather than undefined; the short
    // timer gives the script time to run if it were allowed.
    const Json ran = driver.execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        window.__inline_ran = false;
        const s = document.createElement('script');
        s.textContent = 'window.__inline_ran = true;';
        document.head.appendChild(s);
        setTimeout(() => done(window.__inline_ran), 50);
    )JS");
    EXPECT_EQ(ran, false);
    // Plain http to a foreign host is outside connect-src.
    const Json fetched = driver.execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        fetch('http://example.invalid/x').then(() => done('fetched'), (e) => done('refused'));
    )JS");
    EXPECT_EQ(fetched, "refused");
}

// First-run mode: finish_setup reports its progress as events, in order, from the native side.
TEST(FirstRun, FinishSetupEventsArriveInOrder) {
    AppSession::Options options;
    options.setup_completed = false;
    AppSession app(options);
    app.wait_for_version();
    auto& driver = app.driver();
    // Listening comes before `finish_setup`, since progress sent earlier would be missed.
    driver.execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        window.__progress = [];
        window.__KESTROVA__.listen('setup-install-progress', (e) => window.__progress.push(e.payload))
            .then(() => done(null));
    )JS");
    const Json mode = app.invoke("is_setup_mode");
    ASSERT_EQ(mode, (Json{{"ok", true}})) << mode.dump();
    const Json finished = app.invoke("finish_setup", {{"installDir", app.home().string()}});
    ASSERT_TRUE(finished.contains("ok")) << finished.dump();
    // The expression stays false until four payloads have arrived, then yields the array itself.
    const Json progress =
        driver.wait_for("window.__progress.length >= 4 && window.__progress", std::chrono::seconds(10));
    // A payload without `percent` becomes -1, so 12, 42, -1, 100 would fail, as would a fifth
    // event already in the array.
    std::vector<int> percents;
    for (const auto& p : progress) percents.push_back(p.value("percent", -1));
    EXPECT_EQ(percents, (std::vector<int>{12, 42, 78, 100})) << progress.dump();
}

}  // namespace
}  // namespace kestrova::e2e
