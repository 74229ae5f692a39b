// The page in the real program: title bar, routes, the language dialog and the reconnect overlay.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/app_session.hpp"
#include "ui_screenshot.hpp"

namespace kestrova::e2e {
namespace {

using namespace std::chrono_literals;

bool click(WebDriverClient& driver, const std::string& selector) {
    return driver
        .execute("const e = document.querySelector(arguments[0]); if (!e) return false; e.click(); return true;",
                 Json::array({selector}))
        .get<bool>();
}

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Console errors of the title bar's window commands, collected by the page itself.
void collect_title_bar_errors(WebDriverClient& driver) {
    driver.execute(R"JS(
        window.__titleBarErrors = [];
        const previous = console.error.bind(console);
        console.error = (...args) => {
            if (String(args[0]).startsWith('[TitleBar]')) window.__titleBarErrors.push(args.map(String).join(' '));
            previous(...args);
        };
        return true;
    )JS");
}

Json settle_and_read_errors(WebDriverClient& driver) {
    return driver.execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        setTimeout(() => done(window.__titleBarErrors), 500);
    )JS");
}

TEST(UiPage, TitleBarButtonsArePresentAndCallTheShell) {
    AppSession app;
    app.wait_for_version();
    auto& driver = app.driver();
    driver.wait_for("document.getElementById('close-button').dataset.tooltip === 'Exit'", 10s);
    EXPECT_EQ(driver.execute(R"JS(
        return ['back-button', 'forward-button', 'refresh-button', 'minimize-button', 'maximize-button',
                'close-button'].filter((id) => document.getElementById(id)).length;
    )JS"),
              6);
    EXPECT_EQ(driver.execute("return document.querySelectorAll('.window-resize-handle').length;"), 8);
    EXPECT_EQ(driver.execute("return document.documentElement.classList.contains('is-linux');"), true);

    collect_title_bar_errors(driver);
    ASSERT_TRUE(click(driver, "#maximize-button"));
    ASSERT_TRUE(click(driver, "#minimize-button"));
    EXPECT_EQ(settle_and_read_errors(driver), Json::array());

    // Software rendering under Xvfb paints well after the document is ready.
    driver.execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
    )JS");
    std::this_thread::sleep_for(5s);
    const auto shot = artifact_dir() / "ui_page.png";
    const std::string failure = save_screen_png(shot);
    EXPECT_EQ(failure, "") << shot;

    // Close ends the program: the page stops answering (possibly already while the click is answered).
    bool gone = false;
    try {
        ASSERT_TRUE(click(driver, "#close-button"));
    } catch (const std::exception&) {
        gone = true;
    }
    for (int i = 0; i < 100 && !gone; ++i) {
        try {
            driver.execute("return 1;");
            std::this_thread::sleep_for(100ms);
        } catch (const std::exception&) {
            gone = true;
        }
    }
    EXPECT_TRUE(gone) << "the window stayed open after the close button";
}

TEST(UiPage, RoutesSwitch) {
    AppSession app;
    app.wait_for_version();
    auto& driver = app.driver();
    const struct {
        const char* hash;
        const char* page;
    } cases[] = {
        {"#/", "login-page"},        {"#/servers", "login-page"},        {"#/server/7", "server-page"},
        {"#/nowhere", "page-not-found"}, {"#/news", "login-page"},
    };
    for (const auto& c : cases) {
        driver.execute("location.hash = arguments[0]; return true;", Json::array({c.hash}));
        EXPECT_NO_THROW(driver.wait_for(std::string("document.querySelector('[data-testid=\"") + c.page + "\"]')", 10s))
            << c.hash;
    }
}

TEST(UiPage, LanguageChosenInTheDialogIsStoredNativelyAndSurvivesARestart) {
    AppSession first;
    first.wait_for_version();
    auto& driver = first.driver();
    driver.wait_for("document.getElementById('language-button')", 10s);
    ASSERT_TRUE(click(driver, "#language-button"));
    driver.wait_for("document.getElementById('language-select-input')", 5s);
    driver.execute(R"JS(
        const input = document.getElementById('language-select-input');
        input.focus();
        input.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
        return true;
    )JS");
    driver.wait_for("document.querySelectorAll('.kestrova-select__option').length === 10", 5s);
    driver.execute(R"JS(
        const option = [...document.querySelectorAll('.kestrova-select__option')]
            .find((o) => o.textContent.includes('Deutsch'));
        option.click();
        return true;
    )JS");
    driver.wait_for("document.getElementById('minimize-button').dataset.tooltip === 'Minimieren'", 5s);

    const auto state = first.data_dir() / "state.json";
    for (int i = 0; i < 50 && read_text(state).find("\"de\"") == std::string::npos; ++i) std::this_thread::sleep_for(100ms);
    EXPECT_NE(read_text(state).find("\"language\""), std::string::npos) << read_text(state);
    EXPECT_NE(read_text(state).find("\"de\""), std::string::npos) << read_text(state);
    // The native setting alone must bring the language back.
    driver.execute("localStorage.removeItem('appLanguage'); return true;");
    driver.delete_session();

    AppSession::Options again;
    again.environment = {
        {"HOME", first.home().string()},
        {"XDG_DATA_HOME", (first.home() / "data").string()},
        {"XDG_CACHE_HOME", (first.home() / "cache").string()},
        {"XDG_CONFIG_HOME", (first.home() / "config").string()},
    };
    AppSession second(again);
    second.wait_for_version();
    EXPECT_NO_THROW(
        second.driver().wait_for("document.getElementById('minimize-button').dataset.tooltip === 'Minimieren'", 10s));
}

}  // namespace
}  // namespace kestrova::e2e
