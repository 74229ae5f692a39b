// The look of the whole program in the real window at the smallest and a large screen size, in English
// and German: the sign-in panel centred, the new-server screen below the title bar, server cards that
// fit their texts, toolbar labels on one line, the filter selects, tooltips that go with their
// element, the changelog's rules; and a picture of every page and dialog kept as an artifact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "fake_backend.hpp"
#include "page_helpers.hpp"
#include "support/app_session.hpp"
#include "support/x_input.hpp"
#include "ui_screenshot.hpp"

namespace kestrova::e2e {
namespace {

namespace fs = std::filesystem;
using fake_backend::FakeBackend;

// language is written to state.json and also becomes part of picture and test names. Google Test
// accepts letters, digits and underscores in a parameter name, so a tag such as "de-AT" would not
// work here as it stands.
struct Screen {
    int width;
    int height;
    const char* language;
};

// Positions and sizes in CSS pixels of the viewport, as getBoundingClientRect gives them. They are
// doubles because centred elements often land on fractions of a pixel.
struct Rect {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    // A box with left 440 and width 400 has its centre at 640, which is the middle of a 1280 pixel
    // wide page.
    double centre_x() const { return left + width / 2; }
    double centre_y() const { return top + height / 2; }
};

// A JavaScript expression, not a statement: callers put "return " before it and ";" after it. It
// yields the bar's bottom edge in the viewport, which equals its height when the bar starts at 0.
constexpr const char* kTitleBarHeight = "document.querySelector('.custom-title-bar').getBoundingClientRect().bottom";

// Names of exactly 20 characters, the longest a card must show whole.
const char* const kServerNames[] = {"Frostmourne Reach EU", "Outland Classic Pack", "Dragonblight Wrath 3"};
// Matched by index with kServerNames and kServerVersions. The ids also name the folders under
// Games, and "layout-1" is spelled out in the routes that the tests open, so a change here has to
// be made there too.
const char* const kServerIds[] = {"layout-1", "layout-2", "layout-3"};
const char* const kServerVersions[] = {"wotlk", "tbc-classic", "cata"};

// Every control of the page's toolbars: the toolbar role, the servers page's header, the server page's
// header and the addon tabs' toolbars, whatever their markup after a change.
constexpr const char* kToolbars =
    "[role=toolbar], .servers-page-header, .server-page-header, .my-addons-toolbar, .browse-toolbar, .discover-toolbar";

// The number of lines the label of `el` takes: rows of the boxes of its text and icons (an icon
// stacked above its text is a second line).
constexpr const char* kLinesOf = R"JS(
    const visible = (el) => !!el && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
    const linesOf = (el) => {
        const boxes = [...el.querySelectorAll('i, img, svg')].map((icon) => icon.getBoundingClientRect());
        const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            if (!node.textContent.trim()) continue;
            const range = document.createRange();
            range.selectNodeContents(node);
            boxes.push(...range.getClientRects());
        }
        let rows = 0;
        let bottom = -Infinity;
        for (const box of boxes.filter((b) => b.width >= 1 && b.height >= 1).sort((a, b) => a.top - b.top)) {
            if (box.top >= bottom - 2) {
                rows += 1;
                bottom = box.bottom;
            } else {
                bottom = Math.max(bottom, box.bottom);
            }
        }
        return rows;
    };
)JS";

// Measures the first match of the selector at this moment, without waiting, so the caller must
// first wait until the element is there and laid out.
Rect rect_of(WebDriverClient& driver, const std::string& selector) {
    const Json r = driver.execute(R"JS(
        const e = document.querySelector(arguments[0]);
        if (!e) return null;
        const b = e.getBoundingClientRect();
        return [b.left, b.top, b.width, b.height];
    )JS",
                                  Json::array({selector}));
    // The script answers null for a missing element. Throwing here gives a failure that names the
    // selector, where reading numbers out of null would give a JSON type error.
    if (r.is_null()) throw std::runtime_error("nothing matches " + selector);
    return {r[0].get<double>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>()};
}

// Shared by every suite below through aliases. Each test gets its own backend, home folder content
// and app session at the size and language of its parameter, so nothing carries over from one test
// to the next.
class Layout : public ::testing::TestWithParam<Screen> {
  protected:
    // The order matters: the backend exists before the options built from it, the home folder's
    // content is defined before the session starts, and the size is set before the wait for the
    // loading screen to go.
    void SetUp() override {
        m_backend = std::make_unique<FakeBackend>(backend_options());
        auto options = with_backend(*m_backend);
        // Copied into a string that the lambda captures by value, so the hook holds its own data
        // and needs neither the fixture nor the parameter when it is called.
        const std::string language = GetParam().language;
        // Fills the home folder with three game folders, the guest server records that point into
        // them, and the app's state. That is why the tests can go from the sign-in page straight
        // to three server cards.
        options.prepare_home = [language](const fs::path& home) {
            Json records = Json::array();
            // The loop runs over the length of kServerNames and indexes the other two arrays with
            // it, so those must be at least as long or the read goes past their end.
            for (std::size_t i = 0; i < std::size(kServerNames); ++i) {
                const auto game = home / "Games" / kServerIds[i];
                make_game_folder(game, "logon.layout.test");
                records.push_back(guest_server_record(kServerIds[i], kServerNames[i], game / "Wow.exe",
                                                      "logon.layout.test", kServerVersions[i]));
            }
            write_guest_servers_file(home, records);
            // The language comes from the saved state, so the first page is already shown in it
            // and no test has to switch it.
            testing::write_file(app_data_dir(home) / "state.json",
                                Json{{"setupCompleted", true}, {"language", language}}.dump());
        };
        m_app = std::make_unique<AppSession>(options);
        m_app->wait_for_version();
        resize(GetParam().width, GetParam().height);
        driver().wait_for("document.getElementById('loading-screen') === null", kUserWait);
    }

    // The wait compares the viewport, not the outer window, with the requested numbers. Both must
    // match exactly, so later measurements never use a layout of the old size.
    void resize(int width, int height) {
        driver().set_window_size(width, height);
        driver().wait_for("window.innerWidth === " + std::to_string(width) + " && window.innerHeight === " + std::to_string(height), kUserWait);
    }

    WebDriverClient& driver() { return m_app->driver(); }
    // Guards checks and steps that depend on English wording. What runs in the other languages
    // finds its elements by selector, icon or position.
    bool english() const { return std::string(GetParam().language) == "en"; }

    // The window's picture once the page has painted: <artifacts>/layout/<language>_<size>_<name>.png.
    void shoot(const std::string& name) {
        // Waits for the fonts first, since a late font changes text widths. The second animation
        // frame comes after the first one had its chance to paint, and the 150 ms leave time for
        // the result to reach the screen.
        driver().execute_async(R"JS(
            const done = arguments[arguments.length - 1];
            document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 150))));
        )JS");
        // The picture is taken from the screen, so the window's place on it is needed to cut it
        // out. CSS pixels are used as screen pixels here, which holds at a scale factor of 1.
        const Json window = driver().execute("return [window.screenX, window.screenY, window.innerWidth, window.innerHeight];");
        const auto screen = capture_screen();
        // A failed capture is recorded as a test failure but does not throw, so the checks that
        // follow in the same step still run.
        if (!screen) {
            ADD_FAILURE() << "screenshot " << name << ": " << screen.error();
            return;
        }
        const auto image = crop(*screen, window[0].get<int>(), window[1].get<int>(), window[2].get<int>(), window[3].get<int>());
        const auto file = artifact_dir() / "layout" /
                          (std::string(GetParam().language) + "_" + std::to_string(GetParam().width) + "x" +
                           std::to_string(GetParam().height) + "_" + name + ".png");
        fs::create_directories(file.parent_path());
        // save_png answers with an error text, and an empty one means the file was written.
        EXPECT_EQ(save_png(image, file), "") << file;
    }

    // Runs one part of the tour; a failure there is reported and the tour goes on.
    template <typename Step>
    void step(const std::string& name, Step body) {
        // Puts the step's name on every failed expectation inside the body, including those in
        // helpers that do not know which step called them.
        SCOPED_TRACE(name);
        // Exceptions come from waits that time out and from missing elements. A failed EXPECT does
        // not throw and the body goes on; a failed ASSERT returns from the body alone, so the
        // following steps run in that case too.
        try {
            body();
        } catch (const std::exception& error) {
            // The start of the page's text tells which page was showing when the step broke off.
            // It is cut at 600 characters to keep the log readable.
            ADD_FAILURE() << name << ": " << error.what() << "\npage: " << page_text(driver()).substr(0, 600);
            // A dialog left open would cover the page and spoil the pictures and clicks of the
            // next step.
            close_dialogs();
        }
    }


    // Changes the route without reloading the page. The ready selector should match something the
    // old page does not have, otherwise the wait ends at once on the old content.
    void go(const std::string& hash, const std::string& ready) {
        driver().execute("location.hash = arguments[0]; return true;", Json::array({hash}));
        // Dumping the selector as JSON adds the quotes and escapes the inner ones, so
        // [data-testid="x"] arrives in the script as a valid string literal.
        driver().wait_for("document.querySelector(" + Json(ready).dump() + ")", kUserWait);
    }

    // Waits until the first match exists and is enabled, as a button may be rendered before it can
    // be used. Elements without a disabled property pass the test, because undefined counts as not
    // disabled.
    void click_selector(const std::string& selector, std::chrono::milliseconds timeout = 10s) {
        driver().wait_for("(() => { const e = document.querySelector(" + Json(selector).dump() +
                              "); return !!e && !e.disabled; })()",
                          timeout);
        click(driver(), selector);
    }

    // Clicks the button of a toolbar that carries the icon `icon` (a Bootstrap icon class).
    void click_with_icon(const std::string& scope, const std::string& icon) {
        // An expression that climbs from each matching icon to its button and takes the first
        // enabled one. Scope ".sidenav-bottom" and icon "bi-download" look for ".sidenav-bottom
        // .bi-download". The scope must be a single selector: in a comma list the icon would be
        // attached to the last part alone.
        const std::string find = "[...document.querySelectorAll(" + Json(scope + " ." + icon).dump() +
                                 ")].map((i) => i.closest('button')).find((b) => b && !b.disabled)";
        driver().wait_for("!!" + find, kUserWait);
        // The expression is evaluated again for the click, so a button that was rendered anew
        // since the wait is still found.
        driver().execute(find + ".click(); return true;");
    }

    // The event is sent to the document itself, so it reaches listeners on the document and the
    // window, but none on elements inside the page.
    void press_escape() {
        driver().execute("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return true;");
    }

    // The dialog just opened, once it shows, then closed again.
    void shoot_dialog(const std::string& name) {
        // Any open modal satisfies this wait, so an earlier dialog must be gone before the new one
        // is opened, or the picture shows the wrong one.
        driver().wait_for("document.querySelector('[aria-modal=\"true\"]')", kUserWait);
        shoot(name);
        close_dialogs();
    }

    // Closes every open dialog with its close button, topmost first, and any open menu.
    void close_dialogs() {
        try {
            // Counts once and then expects one dialog fewer each round. With two open, the last
            // one in document order is closed and the wait asks for fewer than 2, then the other
            // is closed and the wait asks for fewer than 1.
            for (int open = count_of(driver(), "[aria-modal=\"true\"]"); open > 0; --open) {
                driver().execute(R"JS(
                    const dialogs = [...document.querySelectorAll('[aria-modal="true"]')];
                    dialogs[dialogs.length - 1].querySelector('.btn-close')?.click();
                    return true;
                )JS");
                // Waiting for the count to fall keeps the next round from clicking a dialog that
                // is still on its way out. A dialog without a close button is not clicked at all,
                // and the wait then ends in the exception caught below.
                driver().wait_for("document.querySelectorAll('[aria-modal=\"true\"]').length < " + std::to_string(open), kUserWait);
            }
            press_escape();
        } catch (const std::exception&) {
            // The next step reports what is still open.
        }
    }

    // Toolbar controls whose label takes more than one line, and toolbars wider than their box.
    void expect_toolbars_on_one_line(const std::string& where, const std::vector<std::string>& labels) {
        // The Set drops controls found twice when one matching toolbar lies inside another.
        // Overflow is allowed one pixel, since scrollWidth and clientWidth are rounded to whole
        // numbers.
        const Json found = driver().execute(std::string(kLinesOf) + R"JS(
            const toolbars = [...document.querySelectorAll(arguments[0])].filter(visible);
            const controls = [...new Set(toolbars.flatMap((t) => [...t.querySelectorAll('button, label, .btn')]))].filter(visible);
            return {
                texts: controls.map((c) => c.textContent.replace(/\s+/g, ' ').trim()).filter(Boolean),
                wrapped: controls.filter((c) => linesOf(c) > 1).map((c) => c.textContent.replace(/\s+/g, ' ').trim()),
                overflowing: toolbars.filter((t) => t.scrollWidth > t.clientWidth + 1).map((t) => t.className),
            };
        )JS",
                                               Json::array({kToolbars}));
        // Lists the texts that were found with any failure below, so a wrong label can be read
        // from the log without opening the picture.
        SCOPED_TRACE(where + ": toolbar controls " + found["texts"].dump());
        // Without this check a page with no toolbar would pass, because the lists of wrapped and
        // overflowing elements would be empty as well.
        EXPECT_FALSE(found["texts"].empty()) << "no toolbar found";
        EXPECT_EQ(found["wrapped"], Json::array()) << "labels on more than one line";
        EXPECT_EQ(found["overflowing"], Json::array()) << "toolbars wider than the page";
        for (const auto& label : labels) {
            // Compares the beginning of the text, so "Filters" also accepts a control reading
            // "Filters (2)", while "Update All (0)" fixes the count as well.
            const bool shown = std::any_of(found["texts"].begin(), found["texts"].end(),
                                           [&](const Json& t) { return t.get<std::string>().starts_with(label); });
            EXPECT_TRUE(shown) << "no toolbar control reads " << label;
        }
    }

    // Hovers `selector` with the real pointer: the page's tooltip shows the element's title and the
    // web view shows none of its own. Answers the title.
    std::string hover_until_tooltip(const std::string& selector) {
        // Counted before the pointer moves, so that a higher number later means a popup that the
        // hover itself brought up.
        const int popups = mapped_popup_windows();
        // Scrolls first and measures afterwards, because scrolling moves the box. The window's
        // position turns viewport into screen coordinates: a window at 100 with an element at left
        // 20 and width 30 gives 135.
        const Json at = driver().execute(R"JS(
            const e = document.querySelector(arguments[0]);
            e.scrollIntoView({ block: 'center' });
            const b = e.getBoundingClientRect();
            return [Math.round(window.screenX + b.left + b.width / 2), Math.round(window.screenY + b.top + b.height / 2), e.getAttribute('title')];
        )JS",
                                         Json::array({selector}));
        // The title is dumped as a JavaScript literal and must match the tooltip's text exactly.
        // An element without a title gives null, which no tooltip text equals, so the hover ends
        // in the exception below.
        const std::string shown = "document.querySelector('[role=tooltip]')?.textContent === " + at[2].dump();
        bool appeared = false;
        // The pointer comes in from beside the element, as a user's would; a second pass covers a
        // motion event that reached the page before its layout settled.
        for (int attempt = 0; attempt < 3 && !appeared; ++attempt) {
            // The first point lies 40 pixels left of the centre. For an element narrower than 80
            // pixels that is outside it, so a further attempt leaves the element and enters it
            // again.
            if (!move_pointer(at[0].get<int>() - 40, at[1].get<int>()) || !move_pointer(at[0].get<int>(), at[1].get<int>())) {
                throw std::runtime_error("cannot move the pointer");
            }
            appeared = eventually([&] { return driver().execute("return " + shown + ";").get<bool>(); }, 3s);
        }
        if (!appeared) {
            // Gathers the reason for the failure: what lies under the pointer and how many dialogs
            // are open. elementFromPoint takes viewport coordinates, so the window's position is
            // subtracted again.
            const Json seen = driver().execute(R"JS(
                const x = arguments[0] - window.screenX, y = arguments[1] - window.screenY;
                const under = document.elementFromPoint(x, y);
                return { under: under ? under.outerHTML.slice(0, 160) : null,
                         dialogs: document.querySelectorAll('[aria-modal="true"]').length };
            )JS",
                                               Json::array({at[0], at[1]}));
            throw std::runtime_error("no tooltip for " + selector + "; under the pointer: " + seen.dump());
        }
        // Proving that nothing appears takes the full 1.5 seconds whenever the check passes. The
        // pointer rests on the element meanwhile, and it is still there when the function returns.
        EXPECT_FALSE(eventually([&] { return mapped_popup_windows() > popups; }, 1500ms))
            << "the web view showed its own tooltip beside the page's";
        return at[2].get<std::string>();
    }

    // Counts at this moment, without waiting. Callers use it to check that a tooltip is already
    // gone by the time the new page or dialog has appeared.
    int tooltips_reading(const std::string& text) {
        return driver()
            .execute("return [...document.querySelectorAll('[role=tooltip]')].filter((t) => t.textContent === arguments[0]).length;",
                     Json::array({text}))
            .get<int>();
    }

    // Moves the pointer to the middle of the window's width, 12 pixels below its top, so that no
    // hover effect or tooltip of the page's content gets into a picture or a check.
    void park_pointer() {
        const Json at = driver().execute("return [Math.round(window.screenX + window.innerWidth / 2), Math.round(window.screenY + 12)];");
        move_pointer(at[0].get<int>(), at[1].get<int>());
    }

    // Declared before the session on purpose: members are destroyed in reverse order, so the app
    // session ends while the backend is still there.
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<AppSession> m_app;
};

// One session runs through the steps in order, and many start from the page the previous one left:
// the browse step needs an open server page, the details step needs the browse list. Moving a step
// means giving it its own way there.
TEST_P(Layout, PagesAndDialogsLookFinished) {
    auto& d = driver();

    step("sign-in page", [&] {
        d.wait_for("document.querySelector('.login-panel .login-choices')", kUserWait);
        shoot("sign_in");
        const Rect content = rect_of(d, "#root");
        const Rect panel = rect_of(d, ".login-panel");
        // The centre is that of the content below the title bar, not of the window. With a bar 40
        // pixels high at 1280x720 the content is 680 high and its centre lies at 380, not at 360.
        EXPECT_NEAR(panel.centre_x(), content.centre_x(), 2.0);
        EXPECT_NEAR(panel.centre_y(), content.centre_y(), 2.0);
        EXPECT_GE(content.top, d.execute(std::string("return ") + kTitleBarHeight + ";").get<double>());
        // The two choices side by side with a gap, each on one line.
        const Json choices = d.execute(std::string(kLinesOf) + R"JS(
            const [a, b] = [...document.querySelectorAll('.login-choices button')];
            const ra = a.getBoundingClientRect(), rb = b.getBoundingClientRect();
            return { sameRow: Math.abs(ra.top - rb.top) < 1, gap: rb.left - ra.right, lines: [linesOf(a), linesOf(b)] };
        )JS");
        EXPECT_TRUE(choices["sameRow"].get<bool>()) << choices.dump();
        EXPECT_GE(choices["gap"].get<double>(), 8.0) << choices.dump();
        EXPECT_EQ(choices["lines"], Json::array({1, 1}));
        // The language button in the content area's top-right corner, clear of the panel.
        const Rect language = rect_of(d, ".login-language-btn");
        // The button must begin within the last 100 pixels of the content's width: in content from
        // 0 to 1280 its left edge has to be beyond 1180.
        EXPECT_GT(language.left, content.left + content.width - 100);
        EXPECT_LT(language.top, content.top + 60);
        EXPECT_GE(language.top, content.top);
        // Either condition is enough: a box wholly to the right of the panel or wholly above it
        // cannot overlap it.
        EXPECT_TRUE(language.left > panel.left + panel.width || language.top + language.height < panel.top);

        click_selector(".login-language-btn");
        shoot_dialog("language_dialog");
    });

    step("servers page", [&] {
        click_selector(".login-choices .btn-secondary");
        // Three cards are the three records written in SetUp. Waiting for the exact number keeps
        // the picture and the measurements from catching a half-filled list.
        d.wait_for("document.querySelectorAll('[data-testid=\"server-card\"]').length === 3", kUserWait);
        shoot("servers");
        // Text that is cut off shows as content larger than its box: scrollWidth exceeds
        // clientWidth even when the overflow is hidden or ends in an ellipsis. The height is
        // allowed one pixel for rounding.
        const Json cards = d.execute(std::string(kLinesOf) + R"JS(
            return [...document.querySelectorAll('[data-testid="server-card"]')].map((card) => {
                const name = card.querySelector('.server-card-name');
                const expansion = card.querySelector('.server-card-expansion');
                return { name: name.textContent, nameCut: name.scrollWidth > name.clientWidth,
                         expansion: expansion.textContent, expansionLines: linesOf(expansion),
                         expansionCut: expansion.scrollHeight > expansion.clientHeight + 1 || expansion.scrollWidth > expansion.clientWidth };
            });
        )JS");
        for (const auto& card : cards) {
            EXPECT_FALSE(card["nameCut"].get<bool>()) << card.dump();
            EXPECT_FALSE(card["expansionCut"].get<bool>()) << card.dump();
            // An expansion label may wrap once; a third line fails. The name has no such allowance
            // and must fit the width of its box.
            EXPECT_LE(card["expansionLines"].get<int>(), 2) << card.dump();
        }
        expect_toolbars_on_one_line("servers page", {});
    });

    step("tooltip of a removed element", [&] {
        // The pointer stays on the button while the route changes below, so the element disappears
        // under a pointer that has not moved.
        const auto title = hover_until_tooltip("[data-testid=\"refresh-servers\"]");
        shoot("tooltip");
        go("#/news", "#news-page-root");
        // Must come before the pointer is parked, because moving it away could hide the tooltip by
        // itself and the check would prove nothing.
        EXPECT_EQ(tooltips_reading(title), 0) << "the tooltip outlived its element";
        park_pointer();
        // The page is finished when it shows articles or an alert; either one ends the wait for
        // the picture.
        d.wait_for("document.querySelector('.news-grid article') || document.querySelector('#news-page-root .alert')", kUserWait);
        shoot("news");
    });

    step("server card menus and dialogs", [&] {
        go("#/servers", "[data-testid=\"server-card\"]");
        // A right click built in script, 40 and 30 pixels inside the card. It bubbles so that
        // handlers higher up receive it, and is cancelable so that the page can suppress the web
        // view's own menu.
        d.execute(R"JS(
            const card = document.querySelector('[data-testid="server-card"]');
            const b = card.getBoundingClientRect();
            card.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: b.left + 40, clientY: b.top + 30, button: 2 }));
            return true;
        )JS");
        d.wait_for("document.querySelector('.server-context-menu')", kUserWait);
        shoot("server_context_menu");
        press_escape();
        d.wait_for("!document.querySelector('.server-context-menu')", kUserWait);

        click_selector("[data-testid=\"server-card-menu\"]");
        // The entries are picked by position below, so their number is checked first. Positions
        // work in both languages, labels would not: index 1 opens the edit dialog and index 2 the
        // delete dialog.
        d.wait_for("document.querySelectorAll('.server-dropdown .dropdown-item').length === 3", kUserWait);
        shoot("server_card_menu");
        d.execute("document.querySelectorAll('.server-dropdown .dropdown-item')[1].click(); return true;");
        shoot_dialog("edit_server_dialog");

        click_selector("[data-testid=\"server-card-menu\"]");
        d.wait_for("document.querySelectorAll('.server-dropdown .dropdown-item').length === 3", kUserWait);
        d.execute("document.querySelectorAll('.server-dropdown .dropdown-item')[2].click(); return true;");
        // The dialog is dismissed with its close button, so the server is not deleted and the
        // later steps can still open layout-1.
        shoot_dialog("delete_server_dialog");
    });

    // The add dialog's flow goes through the native file chooser, driven by English labels.
    if (english()) {
        step("new-server screen", [&] {
            // The delete dialog of the step before must have left the page, or it would cover the
            // button clicked next.
            d.wait_for("!document.querySelector('[aria-modal=\"true\"]')", kUserWait);
            click_selector(".servers-page-header .btn-primary");
            wait_for_text(d, "Choose the client this private server uses.");
            shoot("add_server_client");
            ASSERT_TRUE(click(d, ".client-card"));
            d.wait_for("document.getElementById('server-name')", kUserWait);
            fill(d, "#server-name", "Icecrown Citadel EU");
            choose_option(d, "server-expansion", "Wrath of the Lich King");
            // The native file chooser is driven at the smallest size, where it opens beside the window.
            resize(1280, 720);
            // Taken before Browse is clicked, because the file chooser has to be told apart from
            // the windows that were already open.
            const int windows = mapped_top_level_windows();
            click_text(d, "Browse", "[role=dialog] button");
            ASSERT_EQ(choose_file_in_dialog(windows, m_app->home() / "Games" / kServerIds[0] / "Wow.exe"), "");
            wait_for_text(d, "This executable matches Wrath of the Lich King.");
            // Back to the size under test before the next picture and before the measurements of
            // the created screen.
            resize(GetParam().width, GetParam().height);
            shoot("add_server_form");
            click_text(d, "Add Server", "[role=dialog] button");
            d.wait_for("document.querySelector('.server-created .server-created-panel')", kUserWait);
            shoot("server_created");

            const double bar = d.execute(std::string("return ") + kTitleBarHeight + ";").get<double>();
            const Rect overlay = rect_of(d, ".server-created");
            const Rect content = rect_of(d, "#root");
            const Rect panel = rect_of(d, ".server-created-panel");
            // Half a pixel of tolerance allows for fractional layout positions at the edge of the
            // bar.
            EXPECT_GE(overlay.top, bar - 0.5) << "the screen starts under the title bar";
            EXPECT_GE(rect_of(d, ".server-created-logo img").top, bar);
            EXPECT_NEAR(panel.centre_x(), content.centre_x(), 2.0);
            EXPECT_NEAR(panel.centre_y(), content.centre_y(), 2.0);
            const Json look = d.execute(R"JS(
                const overlay = document.querySelector('.server-created');
                const particles = [...overlay.querySelectorAll('.firework-particle')];
                const bar = document.querySelector('.custom-title-bar').getBoundingClientRect().bottom;
                return { background: getComputedStyle(overlay).backgroundColor, particles: particles.length,
                         underBar: particles.filter((p) => p.getBoundingClientRect().top < bar).length };
            )JS");
            // The number is exact, so a changed count of particles in the page needs a change
            // here. The second check compares each particle's top edge with the bar's bottom edge.
            EXPECT_EQ(look["particles"], 12);
            EXPECT_EQ(look["underBar"], 0);
            // A computed colour reads "rgb(...)" when it is opaque and "rgba(...)" when it has
            // transparency, so the opening bracket after "rgb" is what tells them apart.
            EXPECT_TRUE(look["background"].get<std::string>().starts_with("rgb(")) << "the backdrop lets the page show through: " << look["background"];
            click_selector(".server-created .btn-primary");
            d.wait_for("location.hash.startsWith('#/server/')", kUserWait);
        });
    }

    step("server page: My Addons", [&] {
        go("#/server/layout-1", "[data-testid=\"addons-page\"]");
        // In English the step before ends on the page of the server it has just created, where the
        // awaited addons page may already be present. The name shows that the page has really
        // changed to layout-1.
        d.wait_for("document.querySelector('.server-page-name')?.textContent.trim() === " + Json(kServerNames[0]).dump(), kUserWait);
        d.wait_for("document.querySelector('.my-addons-toolbar, [role=toolbar]')", kUserWait);
        park_pointer();
        shoot("server_my_addons");
        // Labels are compared in English alone; the German runs pass an empty list and still get
        // the checks for line count and width.
        expect_toolbars_on_one_line("My Addons", english() ? std::vector<std::string>{"Update All (0)", "Install from GitHub", "Create Folder"}
                                                           : std::vector<std::string>{});

        click_with_icon(".server-page-content", "bi-github");
        shoot_dialog("install_from_github_dialog");
        click_with_icon(".server-page-content", "bi-folder-plus");
        shoot_dialog("create_folder_dialog");
    });

    step("server page menu and its dialogs", [&] {
        click_selector(".server-menu > button");
        d.wait_for("document.querySelectorAll('.server-menu .dropdown-item').length >= 4", kUserWait);
        shoot("server_menu");
        click_with_icon(".server-menu .dropdown-menu", "bi-sliders");
        shoot_dialog("game_modifications_dialog");
    });

    step("server page: Browse Addons", [&] {
        // Tabs are chosen by position, as their texts depend on the language: index 1 is Browse
        // Addons, index 2 is Discover.
        d.execute("document.querySelectorAll('[role=tab]')[1].click(); return true;");
        d.wait_for("document.querySelectorAll('.addon-card').length > 0", kUserWait);
        park_pointer();
        shoot("server_browse");
        expect_toolbars_on_one_line("Browse Addons", english() ? std::vector<std::string>{"Filters", "Hide installed"} : std::vector<std::string>{});

        click_with_icon(".server-page-content", "bi-funnel");
        d.wait_for("document.querySelectorAll('.server-page-content .kestrova-select').length >= 2", kUserWait);
        // Elements without client rects are not rendered and are left out of both counts, so a
        // hidden native select does not fail the check.
        const Json selects = d.execute(R"JS(
            const scope = document.querySelector('.server-page-content');
            const shown = (e) => e.getClientRects().length > 0;
            return { app: [...scope.querySelectorAll('.kestrova-select')].filter(shown).length,
                     native: [...scope.querySelectorAll('select')].filter(shown).length };
        )JS");
        EXPECT_GE(selects["app"].get<int>(), 2) << "the sort and server selects are not AppSelects";
        EXPECT_EQ(selects["native"], 0) << "a native select in the filter menu";
        shoot("browse_filters");
        // The same button closes the filter menu again, which keeps it off the cards used in the
        // next step.
        click_with_icon(".server-page-content", "bi-funnel");
    });

    step("addon details dialog", [&] {
        d.wait_for("!!document.querySelector('.addon-card .addon-title')", kUserWait);
        d.execute("document.querySelector('.addon-card .addon-title').click(); return true;");
        shoot_dialog("addon_details_dialog");
    });

    step("server page: Discover", [&] {
        d.execute("document.querySelectorAll('[role=tab]')[2].click(); return true;");
        // The selected tab is checked before the spinner: right after the click the old tab may
        // still be shown without a spinner, and the next wait would pass too early.
        d.wait_for("document.querySelectorAll('[role=tab]')[2].getAttribute('aria-selected') === 'true'", kUserWait);
        d.wait_for("!document.querySelector('.server-page-content .spinner-border')", kUserWait);
        shoot("server_discover");
        expect_toolbars_on_one_line("Discover", {});
    });

    step("downloads dialog", [&] {
        click_with_icon(".sidenav-bottom", "bi-download");
        shoot_dialog("downloads_dialog");
    });

    step("settings and the changelog", [&] {
        go("#/settings", ".settings-tab");
        const int tabs = count_of(d, ".settings-tab");
        EXPECT_GE(tabs, 3);
        // The number of tabs is read from the page, so a new tab gets its picture without a change
        // here. After the loop the last tab stays open.
        for (int i = 0; i < tabs; ++i) {
            d.execute("document.querySelectorAll('.settings-tab')[arguments[0]].click(); return true;", Json::array({i}));
            d.wait_for("document.querySelectorAll('.settings-tab')[" + std::to_string(i) + "].classList.contains('active')", kUserWait);
            // The picture is named after the tab's data-testid, or "tab-" and its index where
            // there is none, so the first such tab would give settings_tab-0.
            shoot("settings_" + d.execute("return document.querySelectorAll('.settings-tab')[arguments[0]].dataset.testid || 'tab-' + arguments[0];",
                                          Json::array({i}))
                                    .get<std::string>());
        }
        // The changelog button's tooltip goes when its dialog opens over it.
        d.wait_for("!!document.querySelector('.settings-body .bi-question-circle')", kUserWait);
        // The button is reached through its icon and given an id, because the hover and click
        // helpers take a selector. The icon is looked for on the tab the loop left open, which is
        // the last one.
        d.execute("document.querySelector('.settings-body .bi-question-circle').closest('button').id = 'layout-changelog'; return true;");
        const auto title = hover_until_tooltip("#layout-changelog");
        click(d, "#layout-changelog");
        d.wait_for("document.querySelector('.changelog-modal')", kUserWait);
        // Counted while the pointer is still where the button was, so it is the opening dialog and
        // not a pointer movement that must have removed the tooltip.
        EXPECT_EQ(tooltips_reading(title), 0) << "the tooltip stayed above the dialog";
        park_pointer();
        d.wait_for("document.querySelectorAll('.changelog-release').length >= 2", kUserWait);
        const Json rules = d.execute(R"JS(
            return [...document.querySelectorAll('.changelog-release')].map((r) => {
                const s = getComputedStyle(r);
                return s.borderTopStyle === 'solid' ? s.borderTopWidth + ' ' + s.borderTopColor : 'none';
            });
        )JS");
        // Stops the step here if there are fewer than two releases, so that rules[0] below exists
        // and the loop has something to compare.
        ASSERT_GE(rules.size(), 2u);
        // The line separates releases, so the first has none above it: three releases give "none"
        // and then the same one pixel line twice.
        EXPECT_EQ(rules[0], "none") << rules.dump();
        for (std::size_t i = 1; i < rules.size(); ++i) EXPECT_EQ(rules[i], "1px rgba(255, 255, 255, 0.1)") << rules.dump();
        shoot("changelog_dialog");
        close_dialogs();
    });

    // Counts tooltips of any text after the whole tour, and so catches one left behind by a step
    // that did not look for it.
    EXPECT_EQ(count_of(d, "[role=tooltip]"), 0);
}

// Gives names such as en_1280x720. They must differ within one suite, so two parameters with the
// same language and size would clash.
std::string screen_name(const ::testing::TestParamInfo<Screen>& screen) {
    return std::string(screen.param.language) + "_" + std::to_string(screen.param.width) + "x" +
           std::to_string(screen.param.height);
}

// These values apply to this suite alone. The suites below use the same fixture class under other
// names and bring their own screens.
INSTANTIATE_TEST_SUITE_P(Screens, Layout,
                         ::testing::Values(Screen{1280, 720, "en"}, Screen{1920, 1080, "en"}, Screen{1280, 720, "de"},
                                           Screen{1920, 1080, "de"}),
                         screen_name);

// The addons page in French with a toast on it: the toast speaks the chosen language too.
using FrenchAddonsPage = Layout;

TEST_P(FrenchAddonsPage, ShowsItsToastInFrench) {
    auto& d = driver();
    click_selector(".login-choices .btn-secondary", 20s);
    d.wait_for("document.querySelectorAll('[data-testid=\"server-card\"]').length === 3", kUserWait);
    go("#/server/layout-1", "[data-testid=\"addons-page\"]");
    d.wait_for("document.querySelector('.my-addons-toolbar, [role=toolbar]')", kUserWait);
    click_with_icon(".server-page-content", "bi-arrow-clockwise");
    d.wait_for("[...document.querySelectorAll('.toast-message')].some((t) => t.textContent === 'Addons actualis\u00e9s.')", kUserWait);
    park_pointer();
    shoot("server_my_addons_toast");
    // Looks at the whole page once the French toast is there, so an English copy of the message
    // anywhere in the text fails the test.
    EXPECT_EQ(page_text(d).find("Your installed addons list was refreshed."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Screens, FrenchAddonsPage, ::testing::Values(Screen{1280, 720, "fr"}, Screen{1920, 1080, "fr"}),
                         screen_name);

// A copy no package installed hears of a newer version through the check's notice; the sidebar shows it
// as information, collapsed and expanded, never as a failed update to retry. The test build has no
// updater key, so the notice is handed to the page the way the shell hands it native events.
using SourceCopyNotice = Layout;

TEST_P(SourceCopyNotice, ShowsTheNewerVersionAsInformation) {
    auto& d = driver();
    click_selector(".login-choices .btn-secondary", 20s);
    d.wait_for("document.querySelectorAll('[data-testid=\"server-card\"]').length === 3", 20s);
    // Sends the message as an update-error event, the same channel a failure would use. The test
    // then checks that the page shows this text as information.
    d.execute("window.__KESTROVA_DISPATCH__('update-error', arguments[0]); return true;",
              Json::array({"Version 2.1.0 is available, but this copy was not installed from a package, so it is not "
                           "replaced by one: update it from its source instead."}));
    d.wait_for("document.querySelector('[data-testid=\"sidebar-update-entry\"].is-source')", 10s);
    // The page does not repeat the received sentence but shows its own shorter wording with the
    // version number in it, so this text and the event's text have to be kept in step with the
    // page.
    const std::string notice =
        "Version 2.1.0 is available. This copy was not installed from a package: update it from its source.";
    // The collapsed sidebar carries the notice in data-tooltip; after expanding, the same text is
    // expected in the title attribute.
    EXPECT_EQ(d.execute("return document.querySelector('[data-testid=\"sidebar-update-entry\"]').getAttribute('data-tooltip');"),
              notice);
    park_pointer();
    shoot("sidebar_source_notice");

    // Expands the sidebar through the event for changed settings, without going to the settings
    // page, so the entry under test stays in view.
    d.execute("window.dispatchEvent(new CustomEvent('sidebarSettingsChanged', { detail: { compactMode: false, autoHide: false } })); return true;");
    d.wait_for("[...document.querySelectorAll('.sidebar-update-link .sidenav-label')].some((l) => l.textContent === 'Update from source')", 10s);
    EXPECT_EQ(d.execute("return document.querySelector('[data-testid=\"sidebar-update-entry\"]').title;"), notice);
    park_pointer();
    shoot("sidebar_source_notice_expanded");
    EXPECT_EQ(page_text(d).find("Update failed"), std::string::npos);
}

// English alone, since the event, the notice and the label are compared word for word.
INSTANTIATE_TEST_SUITE_P(Screens, SourceCopyNotice, ::testing::Values(Screen{1280, 720, "en"}, Screen{1920, 1080, "en"}),
                         screen_name);

// The first screen a French user sees, and the expansion list of the new-server form at the smallest
// window: the sign-in choices hold their labels, and the list stays inside the window.
using FrenchFirstScreens = Layout;

TEST_P(FrenchFirstScreens, SignInAndTheExpansionListFit) {
    auto& d = driver();
    d.wait_for("document.querySelector('.login-panel .login-choices')", 20s);
    shoot("sign_in");
    // Measures the text itself through a range and compares it with the button's box less its
    // padding. With a left edge at 100 and 16 pixels of padding, the text must start at 115 or
    // later, one pixel being allowed for rounding.
    const Json choices = d.execute(R"JS(
        return [...document.querySelectorAll('.login-choices button')].map((b) => {
            const box = b.getBoundingClientRect();
            const style = getComputedStyle(b);
            const range = document.createRange();
            range.selectNodeContents(b);
            const text = range.getBoundingClientRect();
            return { label: b.textContent.trim(), inside: text.left >= box.left + parseFloat(style.paddingLeft) - 1 &&
                     text.right <= box.right - parseFloat(style.paddingRight) + 1, scrolls: b.scrollWidth > b.clientWidth };
        });
    )JS");
    // An empty list would let the loop below pass without checking anything.
    ASSERT_EQ(choices.size(), 2u);
    for (const auto& choice : choices) {
        EXPECT_TRUE(choice["inside"].get<bool>()) << choice.dump();
        EXPECT_FALSE(choice["scrolls"].get<bool>()) << choice.dump();
    }

    click_selector(".login-choices .btn-secondary", 20s);
    d.wait_for("document.querySelectorAll('[data-testid=\"server-card\"]').length === 3", 20s);
    click_selector(".servers-page-header .btn-primary");
    d.wait_for("!!document.querySelector('.client-card')", 10s);
    ASSERT_TRUE(click(d, ".client-card"));
    d.wait_for("!!document.getElementById('server-name')", 5s);
    // Opened with the real pointer, as a user opens it.
    const Json at = d.execute(R"JS(
        const control = document.querySelector('[role=dialog] .kestrova-select__control');
        control.scrollIntoView({ block: 'nearest' });
        const b = control.getBoundingClientRect();
        return [Math.round(window.screenX + b.left + b.width / 2), Math.round(window.screenY + b.top + b.height / 2)];
    )JS");
    // The coordinates are screen positions, made from the window's place and the centre of the
    // control after it was scrolled into view.
    ASSERT_TRUE(click_pointer(at[0].get<int>(), at[1].get<int>()));
    // Waits for at least six options, so that the list has its content before its height is
    // measured.
    d.wait_for("document.querySelectorAll('.kestrova-select__option').length >= 6", 5s);
    shoot("add_server_expansion_list");
    const Json list = d.execute(R"JS(
        const menu = document.querySelector('.kestrova-select__menu').getBoundingClientRect();
        const scroller = document.querySelector('.kestrova-select__menu-list');
        return { top: menu.top, bottom: menu.bottom, height: window.innerHeight, scrolls: scroller.scrollHeight > scroller.clientHeight + 1,
                 lastShown: document.querySelector('.kestrova-select__option:last-child').getBoundingClientRect().bottom <= window.innerHeight };
    )JS");
    EXPECT_GE(list["top"].get<double>(), 0.0) << list.dump();
    EXPECT_LE(list["bottom"].get<double>(), list["height"].get<double>()) << list.dump();
    // The last option must be reachable one way or the other: the list scrolls, or the option's
    // bottom edge already lies inside the window.
    EXPECT_TRUE(list["scrolls"].get<bool>() || list["lastShown"].get<bool>()) << list.dump();
    // Tidies up after the checks. Its errors are swallowed inside, so it cannot change the outcome
    // of the test.
    close_dialogs();
}

// The smallest window is the hard case for a list that has to stay inside it, and French gives the
// sign-in buttons labels of another length than the tour's two languages.
INSTANTIATE_TEST_SUITE_P(Screens, FrenchFirstScreens, ::testing::Values(Screen{1280, 720, "fr"}), screen_name);

}  // namespace
}  // namespace kestrova::e2e
