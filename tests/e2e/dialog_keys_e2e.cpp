// Dialogs and menus in the real window, driven as a user does with the real keyboard and pointer:
// Escape closes each of them (only the topmost), the focus moves into a dialog and comes back to
// what opened it without the key that closed it, Tab stays inside the topmost dialog, a destructive
// confirmation starts on its safe choice, the addon menu goes away for a click anywhere outside it,
// and the first screens' controls hold their texts in every language.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "addon_flow_helpers.hpp"
#include "backend_helpers.hpp"
#include "support/x_input.hpp"

namespace kestrova::e2e {
namespace {

namespace fs = std::filesystem;
using fake_backend::FakeBackend;

// The one server the fixture home is built with. `open_server` takes its id, and `game_of` uses it
// to find the game folder, so the prepared files and the page steps must both go through this
// constant.
const GameServer kNorthrend{"northrend-1", "Northrend", {}};
// Matches open modal dialogs. The cases below look for the menus by their own classes, so counting
// this selector gives the number of stacked dialogs.
constexpr const char* kDialog = "[aria-modal=\"true\"]";

// Turns text into a quoted JavaScript literal by way of JSON, so a selector with its own double
// quotes can be spliced into a script: `[a="b"]` becomes `"[a=\"b\"]"`. Splicing it in raw would
// end the string early.
std::string q(const std::string& text) { return Json(text).dump(); }

// The screen point at the middle of the first visible element matching `selector`, scrolled into view.
std::pair<int, int> screen_point(WebDriverClient& driver, const std::string& selector) {
    // The wait uses the same test as the lookup that follows, so `find` has an element to return.
    // An element that is not rendered has no client rects and is passed over; `disabled` is
    // undefined on elements that are not form controls, so those count as enabled.
    driver.wait_for("[...document.querySelectorAll(" + q(selector) + ")].some((e) => e.getClientRects().length > 0 && !e.disabled)", 10s);
    // Scrolling comes before measuring, because it moves the box. The box is relative to the
    // viewport, so the window's screen position is added: with screenX 100, left 40 and width 60
    // the result is x = 170. This holds as long as the page starts at the window's own corner,
    // without a frame around it.
    const Json at = driver.execute(R"JS(
        const e = [...document.querySelectorAll(arguments[0])].find((e) => e.getClientRects().length > 0 && !e.disabled);
        e.scrollIntoView({ block: 'nearest' });
        const b = e.getBoundingClientRect();
        return [Math.round(window.screenX + b.left + b.width / 2), Math.round(window.screenY + b.top + b.height / 2)];
    )JS",
                                   Json::array({selector}));
    return {at[0].get<int>(), at[1].get<int>()};
}

// A click of the real pointer on `selector` (the right button with `button` 3).
void real_click(WebDriverClient& driver, const std::string& selector, unsigned int button = 1) {
    // A failed ASSERT in a helper returns from that helper only. The calling test runs on, and its
    // next wait is what stops it.
    const auto [x, y] = screen_point(driver, selector);
    ASSERT_TRUE(click_pointer(x, y, button)) << "no X display or XTEST";
}

// A real click on the first visible button under `scope` that reads `text`.
void real_click_text(WebDriverClient& driver, const std::string& scope, const std::string& text) {
    // CSS cannot select by text, so the match is found in script and given a `data-click-me` mark
    // that `real_click` can use as a selector. The text must be equal after trimming; a button
    // that merely contains it does not match.
    driver.wait_for("[...document.querySelectorAll(" + q(scope) + ")].some((e) => e.textContent.trim() === " + q(text) + ")", 10s);
    driver.execute("[...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]).dataset.clickMe = '1'; return true;",
                   Json::array({scope, text}));
    real_click(driver, "[data-click-me=\"1\"]");
    // The mark has to go, or the next call could click this element instead of its own. If the
    // click has already removed the element from the page, the loop finds nothing to do.
    driver.execute("document.querySelectorAll('[data-click-me]').forEach((e) => delete e.dataset.clickMe); return true;");
}

void press_escape() { ASSERT_TRUE(press_key("Escape")) << "no X display or XTEST"; }

// Asks whether the element exists in the page, not whether it can be seen, so a dialog counts as
// closed only once it has been taken out of the document.
bool present(WebDriverClient& driver, const std::string& selector) {
    return driver.execute("return !!document.querySelector(" + q(selector) + ");").get<bool>();
}

// A guest home with exactly one server and one installed addon, written before the app starts.
// Tests rely on these numbers: they wait for one addon row and one server card, and expect two
// cards after adding another.
AppSession::Options guest_with_an_addon(const FakeBackend& backend) {
    return guest_with_servers(with_backend(backend), {kNorthrend}, [](const fs::path& home) {
        place_installed_addon(game_of(home, kNorthrend), "QuestTracker", 101, {"QuestTracker"}, "QuestTracker.zip", "1.2.0");
    });
}

// Leaves the page on the server's addon list with its single row loaded. Waiting for the row
// matters because the row's menu and title are clicked straight afterwards.
void show_my_addons(WebDriverClient& driver) {
    open_server(driver, kNorthrend.id);
    driver.wait_for("document.querySelectorAll('tr.my-addon-row').length === 1", 20s);
}

// One dialog or menu: how a user opens it from where the previous case left the page, what shows
// while it is open, and what must still be open below it.
struct EscapeCase {
    const char* name;
    // Runs on whatever page the case before it left open, so it may only use controls that exist
    // there.
    std::function<void(WebDriverClient&)> open;
    // Selector that must match after `open` and must stop matching after one Escape.
    std::string shown;
    // Set only for a dialog opened on top of another. A non-empty value makes the loop check that
    // one dialog fewer is open and then press Escape again for the lower one.
    std::string stays = {};
};

// All cases share one running app and go through it in order, so each must leave the page free of
// dialogs for the next.
TEST(DialogKeys, EscapeClosesEachDialogAndMenuOnlyTheTopmost) {
    FakeBackend backend(backend_options());
    AppSession app(guest_with_an_addon(backend));
    app.wait_for_version();
    auto& d = app.driver();
    d.wait_for("location.hash === '#/servers'", 20s);

    // Makes an opener for an entry of the card's menu. The index counts from 0 and `nth-child`
    // from 1, so 1 gives the second entry (edit) and 2 the third (delete). It is captured by value
    // because the returned function runs in the loop, long after this call has ended.
    const auto card_menu_item = [](int index) {
        return [index](WebDriverClient& dr) {
            real_click(dr, "[data-testid=\"server-card-menu\"]");
            // With three entries present, the highest position used here, `nth-child(3)`, exists
            // before it is clicked.
            dr.wait_for("document.querySelectorAll('.server-dropdown .dropdown-item').length >= 3", 5s);
            real_click(dr, ".server-dropdown .dropdown-item:nth-child(" + std::to_string(index + 1) + ")");
        };
    };
    // Picks the entry by its icon class, so neither its position in the menu nor its label
    // matters.
    const auto server_menu_item = [](const std::string& icon) {
        return [icon](WebDriverClient& dr) {
            real_click(dr, ".server-menu > button");
            real_click(dr, ".server-menu .dropdown-item:has(." + icon + ")");
        };
    };
    const auto row_menu = [](WebDriverClient& dr) { real_click(dr, "tr.my-addon-row button[aria-label=\"More options\"]"); };

    // The order is part of the test. The cases before "server page menu" need the servers page;
    // that case moves to the addon list, whose toolbar and row the later ones use. The client-mods
    // case comes last because it switches to another tab.
    const std::vector<EscapeCase> cases = {
        {"Add server", [](WebDriverClient& dr) { real_click(dr, ".servers-page-header .btn-primary"); }, ".modal-content:has(.client-card)"},
        {"server card menu", [](WebDriverClient& dr) { real_click(dr, "[data-testid=\"server-card-menu\"]"); }, ".server-dropdown"},
        {"server right-click menu", [](WebDriverClient& dr) { real_click(dr, ".server-card-name", 3); }, ".server-context-menu"},
        {"Edit server", card_menu_item(1), ".modal-content:has(#edit-server-name)"},
        {"Delete server", card_menu_item(2), ".modal-content:has([data-testid=\"confirm-delete-server\"])"},
        {"server page menu", [](WebDriverClient& dr) { show_my_addons(dr); real_click(dr, ".server-menu > button"); }, ".server-menu .dropdown-menu"},
        {"Game modifications", server_menu_item("bi-sliders"), kDialog},
        {"Gameplay sessions", server_menu_item("bi-bar-chart"), kDialog},
        {"Install from GitHub", [](WebDriverClient& dr) { real_click(dr, ".server-page-content button:has(.bi-github)"); }, "#repo-url"},
        {"Create folder", [](WebDriverClient& dr) { real_click(dr, ".server-page-content button:has(.bi-folder-plus)"); }, "#folder-name"},
        {"Share menu", [](WebDriverClient& dr) { real_click(dr, ".server-page-content button:has(.bi-share)"); }, ".dropdown:has(.bi-share) .dropdown-menu"},
        {"addon menu from its button", row_menu, ".addon-context-menu"},
        {"addon right-click menu", [](WebDriverClient& dr) { real_click(dr, "tr.my-addon-row .addon-title", 3); }, ".addon-context-menu"},
        {"Add to folder", [row_menu](WebDriverClient& dr) { row_menu(dr); real_click_text(dr, ".addon-context-menu .dropdown-item", "Add to folder"); }, kDialog},
        {"Create folder over Add to folder",
         [row_menu](WebDriverClient& dr) {
             // Three real clicks put the folder dialog over "Add to folder". With two dialogs
             // open, the first Escape must leave one and the second must close it.
             row_menu(dr);
             real_click_text(dr, ".addon-context-menu .dropdown-item", "Add to folder");
             real_click_text(dr, "[role=dialog] .modal-footer button", "Create Folder");
         },
         "#folder-name", ".modal-title"},
        {"addon details", [](WebDriverClient& dr) { real_click(dr, "tr.my-addon-row .addon-title"); }, ".addon-details"},
        {"Downloads", [](WebDriverClient& dr) { real_click(dr, ".sidenav-bottom button:has(.bi-download)"); }, ".downloads-modal"},
        {"client-mods warning", [](WebDriverClient& dr) { open_tab(dr, "Client Mods"); }, kDialog},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A dialog still open from the previous case would cover the page and take the pointer
        // click meant for this one.
        d.wait_for(std::string("!document.querySelector('") + "[aria-modal=\"true\"]" + "')", 5s);
        c.open(d);
        d.wait_for("!!document.querySelector(" + q(c.shown) + ")", 10s);
        // Counted once the dialog is up and before the key is pressed, so that the later count can
        // be compared with it.
        const int dialogs = count_of(d, kDialog);
        press_escape();
        // The result is kept instead of ending the test, so one dialog that ignores Escape does
        // not hide the results of the cases after it.
        const bool closed = eventually([&] { return !present(d, c.shown); }, 5s);
        EXPECT_TRUE(closed) << c.name << " stayed open after Escape";
        if (!c.stays.empty()) {
            EXPECT_EQ(count_of(d, kDialog), dialogs - 1) << "Escape closed more than the topmost";
            // Closes the lower dialog. No check follows here; the wait at the start of the next
            // case needs it gone.
            press_escape();
        }
        // After a failure the dialogs are closed through their own buttons, by script, so the next
        // case can still start from a free page.
        if (!closed) {
            d.execute("document.querySelectorAll('[aria-modal=\"true\"] .btn-close').forEach((b) => b.click()); return true;");
        }
    }

    // The sign-in page's language dialog, reached from the guest's "Login" in the settings.
    d.execute("location.hash = '#/settings'; return true;");
    // The entry is found by its English text, so this step needs the app to run in English.
    real_click_text(d, ".settings-body button", "Login");
    real_click(d, ".login-language-btn");
    d.wait_for("!!document.querySelector('.language-modal')", 10s);
    press_escape();
    EXPECT_TRUE(eventually([&] { return !present(d, ".language-modal"); }, 5s)) << "the language dialog stayed open after Escape";
}

TEST(DialogKeys, FocusMovesIntoADialogAndBackToWhatOpenedIt) {
    FakeBackend backend(backend_options());
    AppSession app(guest_with_an_addon(backend));
    app.wait_for_version();
    auto& d = app.driver();
    show_my_addons(d);
    // A piece of JavaScript that is spliced into the longer expressions below, not a value read
    // once.
    const std::string focused = "document.activeElement";

    // A dialog with a field: the field takes the keyboard at once, and typing goes there.
    d.execute("document.querySelector('.server-page-content button:has(.bi-folder-plus)').id = 'create-folder-opener'; return true;");
    // The button was given an id just above, so that the focused element can later be compared
    // with it by that id.
    real_click(d, "#create-folder-opener");
    d.wait_for(focused + "?.id === 'folder-name'", 5s);
    press_key("R");
    // Compared in lower case because only the arrival of the key matters. Exactly one letter must
    // be there, so the field has to start empty.
    d.wait_for("document.getElementById('folder-name').value.toLowerCase() === 'r'", 5s);
    press_escape();
    d.wait_for("!document.getElementById('folder-name')", 5s);
    // Polled, because the focus may come back a moment after the dialog has left the page.
    EXPECT_TRUE(eventually([&] { return d.execute("return " + focused + "?.id === 'create-folder-opener';").get<bool>(); }, 3s))
        << "the focus did not come back to the button that opened the dialog";

    // A dialog opened from a menu entry: the focus comes back to the menu's button.
    real_click(d, ".server-menu > button");
    real_click(d, ".server-menu .dropdown-item:has(.bi-pencil)");
    d.wait_for(focused + "?.id === 'edit-server-name'", 10s);
    press_escape();
    d.wait_for("!document.getElementById('edit-server-name')", 5s);
    // The entry that was clicked belongs to the menu, so the expected target is the button that
    // opens the menu. The streamed message is evaluated only when the check fails, so its extra
    // page query does not run in a passing test.
    EXPECT_TRUE(eventually([&] { return d.execute("return " + focused + " === document.querySelector('.server-menu > button');").get<bool>(); }, 3s))
        << "after the dialog the focus is on " << d.execute("return " + focused + "?.outerHTML.slice(0, 120);").dump();

}

// Presses a real key and waits until the page saw `released` (the key's name) go up: whatever the
// press did has happened by then, as keys reach the page one after another.
void press_and_settle(WebDriverClient& driver, const std::string& keysym, const std::string& released, bool shift = false) {
    // The fallbacks to an empty object and to 0 keep the expression valid when the page has no
    // counter yet or the key has not been released before.
    const std::string count = "((window.__released ?? {})[" + q(released) + "] ?? 0)";
    // The listener and the starting count must be in place before the key goes down, or a quick
    // release could be missed. It is added once per page and listens on the window in the capture
    // phase, so a control that stops the event further down does not hide it.
    const int before = driver.execute(R"JS(
        if (!window.__released) {
            window.__released = {};
            window.addEventListener('keyup', (e) => { window.__released[e.key] = (window.__released[e.key] ?? 0) + 1; }, true);
        }
        return window.__released[arguments[0]] ?? 0;
    )JS",
                                      Json::array({released}))
                           .get<int>();
    ASSERT_TRUE(press_key(keysym, shift)) << "no X display or XTEST";
    // Waits for a higher count, not for a fixed one: if the key was already released twice, this
    // waits for the third release. The same key can therefore be pressed again and again.
    driver.wait_for(count + " > " + std::to_string(before), 5s);
}

// A harmless key whose release, once seen, means every key before it has been handled: the rest
// of an Enter swallowed on the way would never report its own release.
void settle_keys(WebDriverClient& driver) { press_and_settle(driver, "Shift_L", "Shift"); }

// Sends each character as the name of its key, which works for plain letters because an X key name
// and the letter are the same there. The field must already have the focus and be empty, since the
// keys go wherever the focus is and the whole value is compared at the end.
void type_real(WebDriverClient& driver, const std::string& selector, const std::string& lower_case_text) {
    for (const char c : lower_case_text) ASSERT_TRUE(press_key(std::string(1, c))) << "no X display or XTEST";
    driver.wait_for("document.querySelector(" + q(selector) + ")?.value === " + q(lower_case_text), 5s);
}

// The screen at both common window sizes, named after them.
void keep_at_sizes(WebDriverClient& driver, const std::string& name) {
    // The window stays at 1920x1080 afterwards, so the steps after this call run at the larger
    // size.
    for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
        driver.set_window_size(width, height);
        driver.wait_for("window.innerWidth === " + std::to_string(width) + " && window.innerHeight === " + std::to_string(height), 10s);
        // The script ends by calling the callback that WebDriver passes as the last argument. It
        // waits for the fonts, then two frames, because the first frame callback runs before that
        // frame is painted, and then 150 ms more for the picture to settle.
        driver.execute_async(R"JS(
            const done = arguments[arguments.length - 1];
            document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 150))));
        )JS");
        // The size becomes part of the name, as in "folder_dialog_1280x720", so the two pictures
        // do not overwrite each other.
        keep_screen(name + "_" + std::to_string(width) + "x" + std::to_string(height));
    }
}

// A folder dialog saved with Enter, from each place that opens it: the folder is made once and the
// same key press does not go on to the control that gets the focus back (which would open the
// dialog or the addon menu again).
struct EnterCase {
    const char* name;
    // Must differ between the cases and not be contained in another case's name: both folders end
    // up in the same list, and the cards are counted by the text they contain.
    const char* folder;
    // Selector of the control that must have the focus after saving. For the nested dialog this is
    // the row's menu button, where the chain of menu and dialogs began.
    std::string opener;
    std::function<void(WebDriverClient&)> open;
};

TEST(DialogKeys, EnterThatSavesAFolderActsOnlyOnce) {
    FakeBackend backend(backend_options());
    AppSession app(guest_with_an_addon(backend));
    app.wait_for_version();
    auto& d = app.driver();
    show_my_addons(d);
    const std::string more = "tr.my-addon-row button[aria-label=\"More options\"]";

    const std::vector<EnterCase> cases = {
        {"the toolbar's Create Folder", "raids", ".server-page-content button:has(.bi-folder-plus)",
         [](WebDriverClient& dr) { real_click(dr, ".server-page-content button:has(.bi-folder-plus)"); }},
        {"Create Folder in the addon menu's Add to folder", "tanks", more,
         [more](WebDriverClient& dr) {
             real_click(dr, more);
             real_click_text(dr, ".addon-context-menu .dropdown-item", "Add to folder");
             real_click_text(dr, "[role=dialog] .modal-footer button", "Create Folder");
         }},
    };
    // The dialog looks the same in each case, so its pictures are taken once.
    bool shot = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.open(d);
        // Typing has to wait for the focus, because real keys go to whatever control holds it.
        d.wait_for("document.activeElement?.id === 'folder-name'", 10s);
        if (!shot) {
            keep_at_sizes(d, "folder_dialog");
            shot = true;
        }
        type_real(d, "#folder-name", c.folder);
        ASSERT_TRUE(press_key("Return"));
        // The checks for a reopened dialog or menu look only once, so the whole key press must be
        // over first. Checked earlier, they could pass before a late key release opened something.
        settle_keys(d);

        // Counts the cards that carry the name. A count of 0 means Enter did not save, and 2 that
        // it saved twice; only 1 passes.
        const std::string cards = "[...document.querySelectorAll('.folder-card')].filter((c) => c.textContent.includes(" + q(c.folder) + ")).length";
        EXPECT_TRUE(eventually([&] { return d.execute("return " + cards + " === 1;").get<bool>(); }, 5s)) << "the folder was not made once";
        EXPECT_FALSE(present(d, kDialog)) << "a dialog is open again: " << d.execute("return document.querySelector('[aria-modal=\"true\"] .modal-title')?.textContent ?? '';").dump();
        EXPECT_FALSE(present(d, ".addon-context-menu")) << "the addon menu opened again";
        EXPECT_TRUE(d.execute("return document.activeElement === document.querySelector(" + q(c.opener) + ");").get<bool>())
            << "the focus did not come back to what opened the dialog";
        // Cleans up after a failed case so that the next one can open its dialog. After a case
        // that passed there is no dialog left, and neither the clicks nor Escape have anything to
        // close.
        d.execute("document.querySelectorAll('[aria-modal=\"true\"] .btn-close').forEach((b) => b.click()); return true;");
        press_escape();
        d.wait_for("!document.querySelector('[aria-modal=\"true\"], .addon-context-menu')", 5s);
    }
}

// Tab and Shift+Tab, pressed more often than `dialog` has stops: the focus never leaves it for the
// title bar or the page behind the backdrop, and it goes round (it does not stick on one control).
void expect_tab_stays_inside(WebDriverClient& driver, const std::string& dialog) {
    // The round starts only once the focus is inside. While the dialog does not exist yet, the
    // optional call gives undefined, which `!!` turns into false, so the wait simply goes on.
    driver.wait_for("!!document.querySelector(" + q(dialog) + ")?.contains(document.activeElement)", 10s);
    for (const bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "Shift+Tab" : "Tab");
        // A new set for each direction, so that a good forward round cannot cover for a backward
        // one that sticks.
        std::set<std::string> visited;
        // Eight presses must be more than the dialog has stops, or the focus would never reach the
        // edge where it could escape.
        for (int press = 0; press < 8; ++press) {
            // With Shift held, the wait is for the release of Shift; otherwise it is for Tab
            // itself.
            press_and_settle(driver, "Tab", backwards ? "Shift" : "Tab", backwards);
            // The first 100 characters of its HTML stand for the control. Two controls that begin
            // alike count as one, so the set can be smaller than the real number of stops but not
            // larger.
            const Json now = driver.execute(R"JS(
                const e = document.activeElement;
                return { inside: !!document.querySelector(arguments[0])?.contains(e), what: e ? e.outerHTML.slice(0, 100) : 'nothing' };
            )JS",
                                            Json::array({dialog}));
            ASSERT_TRUE(now["inside"].get<bool>()) << "press " << press + 1 << " moved the focus out of the dialog, to " << now["what"];
            visited.insert(now["what"].get<std::string>());
        }
        // A focus stuck on one control would leave a single entry in the set, even though each
        // press stayed inside.
        EXPECT_GE(visited.size(), 2u) << "the focus did not move round the dialog";
    }
}

TEST(DialogKeys, TabGoesRoundInsideTheTopmostDialog) {
    FakeBackend backend(backend_options());
    AppSession app(guest_with_an_addon(backend));
    app.wait_for_version();
    auto& d = app.driver();
    d.wait_for("location.hash === '#/servers'", 20s);

    real_click(d, ".sidenav-bottom button:has(.bi-download)");
    expect_tab_stays_inside(d, ".downloads-modal");
    // The downloads dialog is closed and gone before the page changes, so that the second check
    // deals with the language dialog alone.
    press_escape();
    d.wait_for("!document.querySelector('.downloads-modal')", 5s);

    d.execute("location.hash = '#/settings'; return true;");
    real_click_text(d, ".settings-body button", "Login");
    real_click(d, ".login-language-btn");
    expect_tab_stays_inside(d, ".language-modal");
}

TEST(DialogKeys, TheNewServerScreenTakesTheKeyboardAndEscapeClosesIt) {
    FakeBackend backend(backend_options());
    AppSession app(guest_with_an_addon(backend));
    app.wait_for_version();
    auto& d = app.driver();
    d.wait_for("location.hash === '#/servers'", 20s);
    const std::string opener = ".servers-page-header .btn-primary";

    real_click(d, opener);
    real_click(d, ".client-card");
    d.wait_for("!!document.getElementById('server-name')", 10s);
    fill(d, "#server-name", "Icecrown");
    choose_option(d, "server-expansion", "Wrath of the Lich King");
    // The form needs a real executable path, so it is given the one in the game folder already
    // prepared for the first server.
    fill(d, "#server-game-path", (game_of(app.home(), kNorthrend) / "Wow.exe").string());
    // Focus followed by blur gives the field the same events as a user leaving it. The next line
    // waits for the answer about the executable before the form is sent.
    d.execute("const e = document.getElementById('server-game-path'); e.focus(); e.blur(); return true;");
    wait_for_text(d, "This executable matches Wrath of the Lich King.");
    real_click_text(d, "[role=dialog] .modal-footer button", "Add Server");
    d.wait_for("!!document.querySelector('.server-created .server-created-panel')", 20s);

    EXPECT_TRUE(eventually([&] { return d.execute("return document.querySelector('.server-created').contains(document.activeElement);").get<bool>(); }, 5s))
        << "the keyboard stayed on " << d.execute("return document.activeElement?.outerHTML.slice(0, 100) ?? 'nothing';").dump();
    keep_at_sizes(d, "server_created");
    // Runs at 1920x1080, the size the pictures left behind.
    expect_tab_stays_inside(d, ".server-created");

    press_escape();
    EXPECT_TRUE(eventually([&] { return !present(d, ".server-created"); }, 5s)) << "Escape left the screen open";
    EXPECT_EQ(d.execute("return location.hash;").get<std::string>(), "#/servers");
    // Two cards: the one from the prepared home and the one just added. Escape closes the screen
    // but must not undo the new server.
    d.wait_for("document.querySelectorAll('[data-testid=\"server-card\"]').length === 2", 10s);
    EXPECT_TRUE(eventually([&] { return d.execute("return document.activeElement === document.querySelector(" + q(opener) + ");").get<bool>(); }, 3s))
        << "the focus did not come back to Add server but is on " << d.execute("return document.activeElement?.outerHTML.slice(0, 100) ?? 'nothing';").dump();
}

TEST(DialogKeys, AConfirmationThatCannotBeUndoneStartsOnItsSafeChoice) {
    FakeBackend backend(backend_options());
    AppSession app(guest_with_an_addon(backend));
    app.wait_for_version();
    auto& d = app.driver();
    // Fixes the starting number at one, so that the same count at the end shows nothing was
    // deleted.
    d.wait_for("document.querySelectorAll('[data-testid=\"server-card\"]').length === 1", 20s);

    real_click(d, "[data-testid=\"server-card-menu\"]");
    real_click(d, ".server-dropdown .dropdown-item:nth-child(3)");
    d.wait_for("!!document.querySelector('[data-testid=\"confirm-delete-server\"]')", 10s);
    EXPECT_TRUE(eventually([&] { return d.execute("return document.activeElement?.textContent.trim() === 'Cancel';").get<bool>(); }, 3s))
        << "the confirmation opened on " << d.execute("return document.activeElement?.outerHTML.slice(0, 100) ?? 'nothing';").dump();

    // Enter, pressed at once as a user in a hurry does, cancels.
    ASSERT_TRUE(press_key("Return"));
    // Enter has to be completely handled before the result is read, or the card could be counted
    // while a deletion is still to come.
    settle_keys(d);
    EXPECT_TRUE(eventually([&] { return !present(d, "[data-testid=\"confirm-delete-server\"]"); }, 5s));
    EXPECT_EQ(count_of(d, "[data-testid=\"server-card\"]"), 1) << "Enter deleted the server";
}

TEST(DialogKeys, TheAddonMenuIsDismissedLikeAnyMenu) {
    FakeBackend backend(backend_options());
    AppSession app(guest_with_an_addon(backend));
    app.wait_for_version();
    auto& d = app.driver();
    show_my_addons(d);
    // Both strings are JavaScript conditions, used in waits as they are and after "return" in
    // direct queries.
    const std::string menu_open = "!!document.querySelector('.addon-context-menu')";
    const std::string menu_closed = "!document.querySelector('.addon-context-menu')";

    // A click in the empty area below the list closes it.
    real_click(d, "tr.my-addon-row .addon-title", 3);
    d.wait_for(menu_open, 5s);
    // Aims 40 pixels in from the row's left edge and 200 below it, but at least 20 above the
    // bottom of the window. In a window 720 high, a row ending at 300 gives 500, and one ending at
    // 600 gives 700 instead of 800.
    const Json below = d.execute(R"JS(
        const row = document.querySelector('tr.my-addon-row').getBoundingClientRect();
        return [Math.round(window.screenX + row.left + 40), Math.round(window.screenY + Math.min(window.innerHeight - 20, row.bottom + 200))];
    )JS");
    ASSERT_TRUE(click_pointer(below[0].get<int>(), below[1].get<int>()));
    EXPECT_TRUE(eventually([&] { return d.execute("return " + menu_closed + ";").get<bool>(); }, 3s)) << "a click below the list left the menu open";

    // With the right-click menu open, the row's ⋮ opens its own menu under the button at the first click.
    real_click(d, "tr.my-addon-row .addon-title", 3);
    d.wait_for(menu_open, 5s);
    const std::string more = "tr.my-addon-row button[aria-label=\"More options\"]";
    real_click(d, more);
    // Fatal, because the next script measures the menu and would throw if there were none. The
    // condition is also true for the right-click menu, so only the position measured next tells
    // the two apart.
    ASSERT_TRUE(eventually([&] { return d.execute("return " + menu_open + ";").get<bool>(); }, 3s)) << "⋮ closed the menu instead of opening its own";
    // Accepts a menu whose top is within 12 pixels of the button's bottom edge, or one that lies
    // wholly above the button, as when there is no room below. For a button from 300 to 330 that
    // means a top from 318 to 342, or a bottom of at most 301.
    const Json placed = d.execute(R"JS(
        const button = document.querySelector(arguments[0]).getBoundingClientRect();
        const menu = document.querySelector('.addon-context-menu').getBoundingClientRect();
        return Math.abs(menu.top - button.bottom) <= 12 || menu.bottom <= button.top + 1;
    )JS",
                                  Json::array({more}));
    EXPECT_TRUE(placed.get<bool>()) << "the menu did not move to the ⋮ button";
    keep_screen("addon_menu_from_button");

    // The same ⋮ closes the menu it opened.
    real_click(d, more);
    EXPECT_TRUE(eventually([&] { return d.execute("return " + menu_closed + ";").get<bool>(); }, 3s)) << "⋮ did not close its own menu";
}


// Controls under `scopes` whose text runs past their box or touches its border: the text's boxes
// must stay inside the control's padding, and the control must not scroll sideways (a label cut
// with an ellipsis on purpose is fine).
Json overflowing_controls(WebDriverClient& driver, const std::string& scopes) {
    // Collects the scopes themselves and the controls inside them, once each even when scopes
    // overlap. A range around each text node gives the box of every rendered line, so wrapped text
    // is checked line by line, sideways only. One pixel of rounding is allowed: a box from 100 to
    // 200 with a 1 pixel border and 12 of padding lets text run from 112 to 188. The labels of
    // failing controls come back, or the start of their HTML if they have no text; an empty array
    // means everything fits.
    return driver.execute(R"JS(
        const visible = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
        const controls = [...new Set([...document.querySelectorAll(arguments[0])].flatMap((s) => [s, ...s.querySelectorAll(
            'button, .btn, label, .nav-link, .dropdown-item, [role=tab], .kestrova-select__control')]))]
            .filter((c) => c.matches('button, .btn, label, .nav-link, .dropdown-item, [role=tab], .kestrova-select__control'))
            .filter(visible);
        const out = [];
        for (const c of controls) {
            const style = getComputedStyle(c);
            if (style.textOverflow === 'ellipsis') continue;
            const box = c.getBoundingClientRect();
            const left = box.left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft) - 1;
            const right = box.right - parseFloat(style.borderRightWidth) - parseFloat(style.paddingRight) + 1;
            let outside = false;
            const walker = document.createTreeWalker(c, NodeFilter.SHOW_TEXT);
            for (let node = walker.nextNode(); node; node = walker.nextNode()) {
                if (!node.textContent.trim()) continue;
                const range = document.createRange();
                range.selectNodeContents(node);
                for (const r of range.getClientRects()) if (r.width > 0 && (r.left < left || r.right > right)) outside = true;
            }
            if (outside || c.scrollWidth > c.clientWidth + 1) out.push(c.textContent.replace(/\s+/g, ' ').trim() || c.outerHTML.slice(0, 80));
        }
        return out;
    )JS",
                          Json::array({scopes}));
}

// The parameter is a language code. Each test below runs once per code, with its own home folder
// and its own app.
class FirstScreens : public ::testing::TestWithParam<const char*> {};

// The first screens a user meets, in each language, at the smallest window: no control's text runs
// out of it.
TEST_P(FirstScreens, KeepEveryTextInsideItsControl) {
    const std::string language = GetParam();
    FakeBackend backend(backend_options());
    auto options = with_backend(backend);
    // Writes its own home instead of using the shared fixture, because the language must be in the
    // state file before the app starts. The server keeps the shared id, so `open_server` still
    // finds it, but has a longer name to test the card with.
    options.prepare_home = [language](const fs::path& home) {
        const auto game = home / "Games" / "Northrend";
        make_game_folder(game, kRealmlist);
        write_guest_servers_file(home, Json::array({guest_server_record(kNorthrend.id, "Frostmourne Reach EU", game / "Wow.exe", kRealmlist, "wotlk")}));
        testing::write_file(app_data_dir(home) / "state.json", Json{{"setupCompleted", true}, {"language", language}}.dump());
    };
    AppSession app(options);
    app.wait_for_version();
    auto& d = app.driver();
    const auto resize = [&](int width, int height) {
        d.set_window_size(width, height);
        d.wait_for("window.innerWidth === " + std::to_string(width) + " && window.innerHeight === " + std::to_string(height), 10s);
    };
    resize(1280, 720);
    // The measuring must wait for the fonts and for two frames, since text set in a fallback font
    // has other widths. Comparing with an empty array makes a failure print the labels that do not
    // fit.
    const auto check = [&](const std::string& screen, const std::string& scopes) {
        d.execute_async(R"JS(
            const done = arguments[arguments.length - 1];
            document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(done)));
        )JS");
        EXPECT_EQ(overflowing_controls(d, scopes), Json::array()) << language << ", " << screen;
    };
    // Adds a return to the given script, so the script must end with a semicolon. Here and below,
    // controls are clicked by script and found by class, id or position, never by label, because
    // the labels change with the language.
    const auto open_dialog = [&](const std::string& script) {
        d.execute(script + " return true;");
        d.wait_for("!!document.querySelector('[role=dialog] .modal-body')", 10s);
    };
    const auto close_dialog = [&] {
        d.execute("document.querySelectorAll('[role=dialog] .btn-close').forEach((b) => b.click()); return true;");
        d.wait_for("!document.querySelector('[role=dialog]')", 5s);
    };

    d.wait_for("!!document.querySelector('.login-panel .login-choices')", 20s);
    check("sign-in page", ".login-panel, .login-language-btn");
    open_dialog("document.querySelector('.login-language-btn').click();");
    check("language dialog", "[role=dialog]");
    close_dialog();

    // The second choice on the sign-in page leads to the servers page without an account.
    d.execute("document.querySelector('.login-choices .btn-secondary').click(); return true;");
    d.wait_for("document.querySelectorAll('[data-testid=\"server-card\"]').length === 1", 20s);
    check("servers page", ".servers-page-header, [data-testid=\"server-card\"], .sidenav");
    d.execute("document.querySelector('[data-testid=\"server-card-menu\"]').click(); return true;");
    d.wait_for("!!document.querySelector('.server-dropdown')", 5s);
    check("server card menu", ".server-dropdown");
    d.execute("document.querySelector('.server-dropdown .dropdown-item:nth-child(2)').click(); return true;");
    d.wait_for("!!document.getElementById('edit-server-name')", 10s);
    check("edit server dialog", "[role=dialog]");
    close_dialog();
    d.execute("document.querySelector('[data-testid=\"server-card-menu\"]').click(); return true;");
    d.wait_for("!!document.querySelector('.server-dropdown')", 5s);
    d.execute("document.querySelector('.server-dropdown .dropdown-item:nth-child(3)').click(); return true;");
    d.wait_for("!!document.querySelector('[data-testid=\"confirm-delete-server\"]')", 5s);
    check("delete server dialog", "[role=dialog]");
    // Closed without confirming: the server has to survive, because the last step opens its page.
    close_dialog();
    open_dialog("document.querySelector('.servers-page-header .btn-primary').click();");
    d.wait_for("!!document.querySelector('.client-card')", 10s);
    check("add server: client", "[role=dialog]");
    d.execute("document.querySelector('.client-card').click(); return true;");
    d.wait_for("!!document.getElementById('server-name')", 5s);
    check("add server: form", "[role=dialog]");
    // The form is left unsaved, so the list still holds only the prepared server.
    close_dialog();

    open_server(d, kNorthrend.id);
    d.wait_for("!!document.querySelector('.my-addons-toolbar, [role=toolbar]')", 20s);
    check("My Addons", ".server-page-header, .server-page-tabs, .my-addons-toolbar, [role=toolbar]");
}

// The setup wizard in its own first-run window, in each language.
TEST_P(FirstScreens, KeepTheWizardsTextsInsideTheirControls) {
    const std::string language = GetParam();
    AppSession::Options options;
    // The start option and the state file both say that setup is not done, which is what brings up
    // the wizard instead of the sign-in page.
    options.setup_completed = false;
    options.prepare_home = [language](const fs::path& home) {
        testing::write_file(app_data_dir(home) / "state.json", Json{{"setupCompleted", false}, {"language", language}}.dump());
    };
    AppSession app(options);
    auto& d = app.driver();
    d.wait_for("!!document.querySelector('.setup-wizard-next')", 30s);
    const auto check = [&](const std::string& screen) {
        d.execute_async(R"JS(
            const done = arguments[arguments.length - 1];
            document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(done)));
        )JS");
        EXPECT_EQ(overflowing_controls(d, ".setup-wizard"), Json::array()) << language << ", " << screen;
    };
    check("welcome");
    d.execute("document.querySelector('.setup-wizard-next').click(); return true;");
    d.wait_for("!!document.querySelector('.setup-wizard-terms')", 5s);
    check("terms");
    // One picture per language, as in "wizard_terms_zh-cn".
    keep_screen("wizard_terms_" + language);
}

INSTANTIATE_TEST_SUITE_P(Languages, FirstScreens, ::testing::Values("en", "bg", "es", "pt", "de", "fr", "ru", "zh-cn", "tr", "pl"),
                         [](const ::testing::TestParamInfo<const char*>& language) {
                             // GoogleTest allows only letters, digits and underscores in a
                             // parameter's name, so the hyphen is dropped and "zh-cn" becomes
                             // "zhcn". Names must stay unique after this, which a new code has to
                             // respect.
                             std::string name = language.param;
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
}  // namespace kestrova::e2e
