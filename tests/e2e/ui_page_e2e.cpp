// The page in the real program: title bar, routes, the language dialog and the reconnect overlay,
// against a local fake of the service's site.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "fake_backend.hpp"
#include "page_helpers.hpp"
#include "support/app_session.hpp"
#include "ui_screenshot.hpp"

namespace kestrova::e2e {
namespace {

using namespace std::chrono_literals;

using fake_backend::FakeBackend;

// Counts since the fake was created, as no test here clears its log. Tests can therefore only ask
// whether a check has arrived at all, not whether a new one has.
std::size_t health_checks(const FakeBackend& backend) { return backend.requests("GET", "/wp-json/wp/v2/").size(); }

// Both are conditions evaluated in the page. The absence needs an expression of its own because
// wait_for waits for something to become true.
constexpr const char* kOverlayShown = "document.querySelector('.reconnection-loader') !== null";
constexpr const char* kOverlayGone = "document.querySelector('.reconnection-loader') === null";

// A file that can't be opened gives an empty string and no error, so a caller can poll for a file
// that hasn't been written yet.
std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The page is ready and the backend's health check has passed: no overlay over the page.
void wait_until_connected(AppSession& app, const FakeBackend& backend) {
    app.wait_for_version();
    // The request has to be seen first: before the first health check the overlay is missing too,
    // and its absence alone would end the wait too early. A failed ASSERT leaves only this helper,
    // not the test that called it.
    ASSERT_TRUE(eventually([&] { return health_checks(backend) > 0; }, kUserWait))
        << "no health check reached the backend";
    app.driver().wait_for(kOverlayGone, kUserWait);
}

// Console errors of the title bar's window commands, collected by the page itself.
void collect_title_bar_errors(WebDriverClient& driver) {
    // Has to be installed before the buttons are clicked, and is lost when the page loads again.
    // Messages starting with [TitleBar] are collected, and every message still goes on to the
    // previous console.error.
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

// The shell answers in order, so once a later command has been answered the title bar's commands
// have settled too.
Json title_bar_errors_after_round_trip(WebDriverClient& driver) {
    // The last argument is the callback WebDriver adds for asynchronous scripts. finally() answers
    // even if the command is refused, and the timeout of 0 lets promise handlers that are already
    // queued log their errors before the list is handed over.
    return driver.execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        window.__KESTROVA__.invoke('get_app_info').finally(() => setTimeout(() => done(window.__titleBarErrors), 0));
    )JS");
}

struct ScreenRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Where an element is on the X screen (the window has no decorations).
ScreenRect screen_rect(WebDriverClient& driver, const std::string& selector) {
    // The element must exist, or the script fails on null. The window's position is added to the
    // element's place in the page: at screenX 100 and left 20.4 the result is 120. Sizes are
    // rounded down, so 99.6 becomes 99.
    const Json rect = driver.execute(R"JS(
        const r = document.querySelector(arguments[0]).getBoundingClientRect();
        return [Math.round(window.screenX + r.left), Math.round(window.screenY + r.top), Math.floor(r.width),
                Math.floor(r.height)];
    )JS",
                                     Json::array({selector}));
    return {rect[0].get<int>(), rect[1].get<int>(), rect[2].get<int>(), rect[3].get<int>()};
}

// Tells whether light text has been painted in the area; one pixel is enough. The bounds are
// clamped to the screen, so an area partly outside is searched where it is visible, and one
// without size gives false. All three channels must exceed 0xC0: 0xC1C1C1 counts, 0xC0FFFF
// doesn't.
bool has_light_pixel(const ScreenImage& screen, const ScreenRect& area) {
    for (int y = std::max(area.top, 0); y < area.top + area.height && y < static_cast<int>(screen.height);
         ++y) {
        for (int x = std::max(area.left, 0); x < area.left + area.width && x < static_cast<int>(screen.width);
             ++x) {
            const std::uint32_t rgb = screen.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
            if (((rgb >> 16) & 0xFF) > 0xC0 && ((rgb >> 8) & 0xFF) > 0xC0 && (rgb & 0xFF) > 0xC0) return true;
        }
    }
    return false;
}

TEST(UiPage, TitleBarButtonsArePresentAndCallTheShell) {
    FakeBackend backend;
    AppSession app(with_backend(backend));
    wait_until_connected(app, backend);
    auto& driver = app.driver();
    // The tooltip is text the page fills in, so waiting for "Exit" means that the title bar has
    // its labels before it is examined.
    driver.wait_for("document.getElementById('close-button').dataset.tooltip === 'Exit'", kUserWait);
    EXPECT_EQ(driver.execute(R"JS(
        return ['back-button', 'forward-button', 'refresh-button', 'minimize-button', 'maximize-button',
                'close-button'].filter((id) => document.getElementById(id)).length;
    )JS"),
              6);
    EXPECT_EQ(driver.execute("return document.querySelectorAll('.window-resize-handle').length;"), 8);
    EXPECT_EQ(driver.execute("return document.documentElement.classList.contains('is-linux');"), true);

    // Order matters here: the collector first, then the clicks, then the round trip that gives
    // their commands time to fail.
    collect_title_bar_errors(driver);
    ASSERT_TRUE(click(driver, "#maximize-button"));
    ASSERT_TRUE(click(driver, "#minimize-button"));
    EXPECT_EQ(title_bar_errors_after_round_trip(driver), Json::array());

    // Software rendering under Xvfb paints well after the document is ready: wait until the title
    // bar and the page's heading are on the screen before keeping the picture.
    driver.wait_for("document.getElementById('loading-screen') === null", kUserWait);
    // Both places are measured once, after the loading screen has gone; the loop below only takes
    // pictures and compares pixels.
    const ScreenRect bar = screen_rect(driver, ".custom-title-bar");
    const ScreenRect heading = screen_rect(driver, "[data-testid=\"login-page\"] :is(h1, h2)");
    // Declared outside the condition so that the last picture and the last error outlive the wait:
    // the picture is kept as a file even when the check fails.
    ScreenImage painted;
    std::string failure;
    const bool shown = eventually(
        [&] {
            auto screen = capture_screen();
            if (!screen) {
                failure = screen.error();
                return false;
            }
            painted = std::move(*screen);
            // The middle of the bar has to be plain background, since its colour is compared
            // exactly. A negative position turns into a huge unsigned number, -8 into 4294967288,
            // so the comparison with the width also rejects points left of the screen. Both bounds
            // are tested before the pixel is read.
            const auto bar_x = static_cast<std::uint32_t>(bar.left + bar.width / 2);
            const auto bar_y = static_cast<std::uint32_t>(bar.top + bar.height / 2);
            return bar_x < painted.width && bar_y < painted.height && painted.at(bar_x, bar_y) == 0x1E1E1E &&
                   has_light_pixel(painted, heading);
        },
        30s);
    EXPECT_TRUE(shown) << "the window was not painted: " << failure;
    const auto shot = artifact_dir() / "ui_page.png";
    // No pixels means that not one capture succeeded, so there is nothing to save.
    if (!painted.pixels.empty()) {
        EXPECT_EQ(save_png(painted, shot), "") << shot;
    }

    // Close ends the program: the page stops answering (possibly already while the click is answered).
    bool gone = false;
    // The program may end before it has answered the click, which then throws. That already is the
    // expected outcome and not a failure.
    try {
        ASSERT_TRUE(click(driver, "#close-button"));
    } catch (const std::exception&) {
        gone = true;
    }
    // Once `gone` is set the polling is skipped. Otherwise a trivial script is sent until it
    // throws: an answer means the window is still there, an exception that it has closed.
    gone = gone || eventually(
                       [&] {
                           try {
                               driver.execute("return 1;");
                               return false;
                           } catch (const std::exception&) {
                               return true;
                           }
                       },
                       10s);
    EXPECT_TRUE(gone) << "the window stayed open after the close button";
}

TEST(UiPage, RoutesSwitch) {
    FakeBackend backend;
    AppSession app(with_backend(backend));
    wait_until_connected(app, backend);
    auto& driver = app.driver();
    // Nobody is signed in here, so the start, servers, news and settings routes all show the
    // sign-in page, while a server's page opens without a user and an unknown route has a page of
    // its own.
    const struct {
        const char* hash;
        const char* page;
    } cases[] = {
        {"#/", "login-page"},          {"#/servers", "login-page"},
        {"#/server/7", "server-page"}, {"#/nowhere", "page-not-found"},
        {"#/news", "login-page"},      {"#/settings", "login-page"},
    };
    for (const auto& c : cases) {
        driver.execute("location.hash = arguments[0]; return true;", Json::array({c.hash}));
        // Not fatal, so the remaining routes are still tried, and the message names the one that
        // failed.
        EXPECT_NO_THROW(
            driver.wait_for(std::string("document.querySelector('[data-testid=\"") + c.page + "\"]')", kUserWait))
            << c.hash;
    }
    // A guarded route without a user lands on the sign-in route itself, not just its page.
    driver.execute("location.hash = '#/servers'; return true;");
    EXPECT_NO_THROW(driver.wait_for("location.hash === '#/login'", kUserWait));

    // The title bar's history buttons walk the routes; refresh loads the page again.
    driver.execute("location.hash = '#/server/7'; return true;");
    // Each page has to be shown before the next route is set, so that the history holds the server
    // page and then the unknown one. Back and forward below depend on that order.
    driver.wait_for("document.querySelector('[data-testid=\"server-page\"]')", kUserWait);
    driver.execute("location.hash = '#/nowhere'; return true;");
    driver.wait_for("document.querySelector('[data-testid=\"page-not-found\"]')", kUserWait);
    ASSERT_TRUE(click(driver, "#back-button"));
    EXPECT_NO_THROW(driver.wait_for("document.querySelector('[data-testid=\"server-page\"]')", kUserWait));
    ASSERT_TRUE(click(driver, "#forward-button"));
    EXPECT_NO_THROW(driver.wait_for("document.querySelector('[data-testid=\"page-not-found\"]')", kUserWait));
    // The marker lives on the window object and vanishes with a real reload. Without it the wait
    // below would be met at once, since the same page is already on display.
    driver.execute("window.__beforeRefresh = true; return true;");
    ASSERT_TRUE(click(driver, "#refresh-button"));
    EXPECT_NO_THROW(driver.wait_for(
        "window.__beforeRefresh === undefined && document.querySelector('[data-testid=\"page-not-found\"]')",
        kUserWait));
}

TEST(UiPage, LanguageChosenInTheDialogIsStoredNativelyAndSurvivesARestart) {
    FakeBackend backend;
    AppSession first(with_backend(backend));
    wait_until_connected(first, backend);
    auto& driver = first.driver();
    driver.wait_for("document.getElementById('language-button')", kUserWait);
    ASSERT_TRUE(click(driver, "#language-button"));
    driver.wait_for("document.getElementById('language-select-input')", kUserWait);
    // The options are looked for after the ArrowDown key, which opens the list; focusing the input
    // comes first, as for a user at the keyboard.
    driver.execute(R"JS(
        const input = document.getElementById('language-select-input');
        input.focus();
        input.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
        return true;
    )JS");
    // Waits for the complete list, since the script below fails if it finds no "Deutsch". The
    // number has to follow when a language is added or removed.
    driver.wait_for("document.querySelectorAll('.kestrova-select__option').length === 10", kUserWait);
    driver.execute(R"JS(
        const option = [...document.querySelectorAll('.kestrova-select__option')]
            .find((o) => o.textContent.includes('Deutsch'));
        option.click();
        return true;
    )JS");
    driver.wait_for("document.getElementById('minimize-button').dataset.tooltip === 'Minimieren'", kUserWait);

    const auto state = first.data_dir() / "state.json";
    // The page can change its labels before the setting is on disk, so the file is polled. It is
    // searched as text and not parsed, so an absent or half-written file only prolongs the wait.
    EXPECT_TRUE(eventually([&] { return read_text(state).find("\"de\"") != std::string::npos; }, kUserWait))
        << read_text(state);
    EXPECT_NE(read_text(state).find("\"language\""), std::string::npos) << read_text(state);
    // The native setting alone must bring the language back.
    driver.execute("localStorage.removeItem('appLanguage'); return true;");
    // The copy in localStorage must be removed while this session is still open, and the first
    // program has to end before the second uses its files.
    driver.delete_session();

    AppSession::Options again;
    // Points the new run at the first run's folders. The XDG variables are set along with HOME
    // because they take precedence over the places derived from it.
    again.environment = {
        {"HOME", first.home().string()},
        {"XDG_DATA_HOME", (first.home() / "data").string()},
        {"XDG_CACHE_HOME", (first.home() / "cache").string()},
        {"XDG_CONFIG_HOME", (first.home() / "config").string()},
    };
    AppSession second(with_backend(backend, again));
    second.wait_for_version();
    EXPECT_NO_THROW(second.driver().wait_for(
        "document.getElementById('minimize-button').dataset.tooltip === 'Minimieren'", kUserWait));
}

TEST(UiPage, ReconnectOverlayAppearsWhileTheBackendIsDownAndLeavesWhenItComesBack) {
    // The backend is down from the start, so wait_until_connected can't be used: it needs a health
    // check to arrive.
    FakeBackend backend({}, FakeBackend::Start::Down);
    AppSession app(with_backend(backend));
    app.wait_for_version();
    auto& driver = app.driver();

    // The first health check runs a second after start and finds nobody listening.
    driver.wait_for(kOverlayShown, kUserWait);
    // Read as soon as the overlay appears, while it still shows the first attempt.
    const std::string text =
        driver.execute("return document.querySelector('.reconnection-loader').textContent;")
            .get<std::string>();
    EXPECT_NE(text.find("Reconnecting to Kestrova"), std::string::npos) << text;
    EXPECT_NE(text.find("Attempt 1..."), std::string::npos) << text;

    // The 40 seconds below leave room even if the first three rounds, 2 + 4 + 8 = 14 seconds, were
    // missed.
    backend.up();
    // The next reconnect round (2, then 4, 8 ... s apart) reaches it.
    EXPECT_NO_THROW(driver.wait_for(kOverlayGone, 40s));
    // The fake was down before, so a recorded check shows that the overlay left because the
    // backend answered.
    EXPECT_GT(health_checks(backend), 0u);

    // Gone again while connected: the check the browser's "online" event asks for finds it down.
    backend.down();
    // The event is sent by hand after the backend has gone, so that the page checks now and meets
    // the failure.
    driver.execute("window.dispatchEvent(new Event('online')); return true;");
    EXPECT_NO_THROW(driver.wait_for(kOverlayShown, kUserWait));
}

}  // namespace
}  // namespace kestrova::e2e
