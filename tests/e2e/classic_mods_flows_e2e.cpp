// A guest's classic addons from the fake CurseForge (search, install, delete and undo) and client
// mods from the fake backend (install, a letter taken by an unclaimed patch, delete, pictures and
// the Escape key), in the real program with generated game folders.
#include <gtest/gtest.h>

#include <set>

#include "fake_backend.hpp"
#include "page_helpers.hpp"
#include "support/x_input.hpp"
#include "ui_screenshot.hpp"

namespace kestrova::e2e {
namespace {

namespace fs = std::filesystem;
using fake_backend::FakeBackend;
using fake_backend::RecordedRequest;

// The same id goes into the server record written before the program starts its session and into
// the `#/server/` route the tests open, so both must change together; with different ids the route
// would name a server the list does not hold.
constexpr const char* kServerId = "7d0c5e2a-1b3f-4a6e-9c8d-2f4b6a8c0e11";

// The preparation code and the checks both build the folder through this function, from the home
// they are given and from `app.home()`, so a change of layout here reaches both sides at once.
fs::path game_folder(const fs::path& home) { return home / "Games" / "Realm"; }

// A guest with one server of `expansion` on a generated game folder, the fake backend and the
// fake CurseForge (with its key) reached under their real host names.
AppSession::Options guest_with_server(const FakeBackend& backend, const std::string& expansion,
                                      std::function<void(const fs::path& game)> prepare = {}) {
    auto options = with_backend(backend);
    options.environment["KESTROVA_CURSEFORGE_API_KEY"] = kCurseForgeKey;
    // Both values are captured by copy because the callback is kept in the returned options and
    // runs after this function has ended; references to its parameters would then dangle. The
    // order counts too: the game folder exists before the record names its executable, and
    // `prepare` comes last, so it can add to the finished folder or move parts of it, as the test
    // without Data does.
    options.prepare_home = [expansion, prepare](const fs::path& home) {
        const auto game = game_folder(home);
        make_game_folder(game, "logon.example.test");
        start_as_guest(home);
        const auto record = guest_server_record(kServerId, "Realm", game / "Wow.exe", "logon.realm.test", expansion);
        write_guest_servers_file(home, Json::array({record}));
        if (prepare) prepare(game);
    };
    return options;
}

// Opens the server page; answers false when it does not host the page `testid`.
bool open_server_page(WebDriverClient& driver, const std::string& testid) {
    // The route is changed only once the program has reached its server list. This wait stands
    // outside the `try`, so a program that never gets there throws from here, while `false` is
    // kept for a server page that opened without the wanted element.
    driver.wait_for("location.hash === '#/servers'", kUserWait);
    driver.execute("location.hash = arguments[0]; return true;", Json::array({std::string("#/server/") + kServerId}));
    try {
        // `testid` is pasted unescaped between double quotes, inside a JavaScript string in single
        // quotes, so it must hold neither kind of quote.
        driver.wait_for("!!document.querySelector('[data-testid=\"" + testid + "\"]')", kUserWait);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void open_tab(WebDriverClient& driver, const std::string& label) {
    click_text(driver, label, "button, [role=tab], a");
}

// Clicks the button with this text inside the element `scope` names.
void click_in(WebDriverClient& driver, const std::string& scope, const std::string& text) {
    // The suffix makes a descendant selector. `scope` must be a single selector: in a list such as
    // "a, b" the " button" part would bind to the last entry alone.
    click_text(driver, text, scope + " button");
}

// Waits until the element `scope` names holds a button showing `text`, enabled or not.
void wait_for_button(WebDriverClient& driver, const std::string& scope, const std::string& text,
                     std::chrono::milliseconds timeout = 15s) {
    // Going through `Json(...).dump()` turns each text into a quoted JavaScript literal, so scopes
    // that hold double quotes, such as `[data-addon-id="4001"]`, survive. The label is compared
    // whole after trimming: waiting for "Install" is not met by a button that reads "Installed",
    // which lets callers tell the two states of a card apart.
    driver.wait_for("[...document.querySelectorAll(" + Json(scope + " button").dump() +
                        ")].some((b) => b.textContent.trim() === " + Json(text).dump() + ")",
                    timeout);
}

// Downloaded archives and temporary folders left in the application data folder.
std::vector<std::string> leftovers(const AppSession& app) {
    std::vector<std::string> names;
    // Only the top level of the data folder is read, not its subfolders. The names are returned
    // rather than a count, so a failed comparison prints what was left.
    for (const auto& entry : fs::directory_iterator(app.data_dir())) {
        const auto name = entry.path().filename().string();
        if (name.ends_with(".zip") || name.starts_with("temp_mod_")) names.push_back(name);
    }
    return names;
}

// The page may show a result before the matching request has been recorded, so this gives the
// request up to 20 seconds to turn up instead of looking once.
bool request_seen(const FakeBackend& backend, const std::function<bool(const RecordedRequest&)>& match) {
    return backend.wait_for_request(match, 20s).has_value();
}

// Chooses `label` in the select whose input carries this aria-label.
void choose_in_select(WebDriverClient& driver, const std::string& aria_label, const std::string& label) {
    // The select is opened with a key event rather than a click, and `bubbles` lets a listener on
    // an element above the input receive it. The option is then clicked by its text, so it does
    // not matter which one the arrow key highlighted. The label must be free of double quotes, as
    // it lands inside a quoted attribute selector.
    driver.execute(R"JS(
        const input = document.querySelector(`input[aria-label="${arguments[0]}"]`);
        input.focus();
        input.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
        return true;
    )JS",
                   Json::array({aria_label}));
    click_text(driver, label, ".kestrova-select__option");
}

TEST(ClassicAddonsFlow, SearchInstallDeleteAndUndoFromCurseForge) {
    // Declared before the session, the backend is destroyed after it, so the program has a server
    // to talk to until it is gone. The key passed here makes the fake CurseForge refuse requests
    // without it; the same constant reaches the program through its environment in
    // `guest_with_server`.
    FakeBackend backend(backend_options(std::nullopt, kCurseForgeKey));
    AppSession app(guest_with_server(backend, "wotlk-classic"));
    app.wait_for_version();
    auto& driver = app.driver();
    ASSERT_TRUE(open_server_page(driver, "classic-addons-page")) << "the server page does not host the classic addons page";
    const auto addons = game_folder(app.home()) / "Interface" / "AddOns";
    const auto tracking = addons / ".kestrova-classic";
    keep_screen("classic_my_addons_empty");

    // Browse lists the wotlk-classic addons only; the search goes to CurseForge with the key.
    open_tab(driver, "Browse Addons");
    driver.wait_for("document.querySelectorAll('[data-testid=classic-browse] .addon-card').length === 2", 60s);
    EXPECT_TRUE(shows_text(driver, "Raid Whisperer"));
    EXPECT_TRUE(shows_text(driver, "Bag Sorter"));
    EXPECT_FALSE(shows_text(driver, "Quest Painter")) << "a vanilla-only addon was listed for wotlk-classic";
    keep_screen("classic_browse");

    // Two categories: one request each, and the union of their answers.
    choose_in_select(driver, "Categories", "Boss Encounters");
    // The counts tell a union from an intersection: the first category leaves one card, and adding
    // the second brings the list back to two. An intersection could never grow past the one card
    // already shown.
    driver.wait_for("document.querySelectorAll('[data-testid=classic-browse] .addon-card').length === 1", kUserWait);
    choose_in_select(driver, "Categories", "Bags & Inventory");
    driver.wait_for("document.querySelectorAll('[data-testid=classic-browse] .addon-card').length === 2", kUserWait);
    // A set folds repeated searches together. Only the presence of both ids is required, so
    // searches made earlier without a category do no harm.
    std::set<std::string> asked;
    for (const auto& r : backend.requests("GET", "/v1/mods/search")) asked.insert(r.param("categoryId"));
    EXPECT_TRUE(asked.contains("1001") && asked.contains("1002")) << "categories asked: " << asked.size();
    keep_screen("classic_browse_categories");
    click_text(driver, "Clear all");
    driver.wait_for("document.querySelectorAll('[data-testid=classic-browse] .addon-card').length === 2", kUserWait);
    fill(driver, ".classic-browse input[type=search]", "whisperer");
    driver.wait_for("document.querySelectorAll('[data-testid=classic-browse] .addon-card').length === 1", kUserWait);
    EXPECT_TRUE(shows_text(driver, "Raid Whisperer"));
    // The last recorded search is the one to look at, since the requests for the unfiltered list
    // and the categories are still in the record. It is read after the list has shrunk to one
    // card, when the answer to "whisperer" has been shown.
    const auto search = backend.requests("GET", "/v1/mods/search").back();
    EXPECT_EQ(search.param("searchFilter"), "whisperer");
    EXPECT_EQ(search.param("gameVersionTypeId"), "73713");
    EXPECT_EQ(search.header("x-api-key"), kCurseForgeKey);
    keep_screen("classic_browse_search");

    // Install: the release is chosen over the newer beta; both modules land in AddOns.
    click_in(driver, "[data-testid=classic-browse] .addon-card[data-addon-id=\"4001\"]", "Install");
    // The tracking record serves as the sign of a finished install: the module folders are checked
    // further down without a wait of their own, so they have to be in place by the time the record
    // exists and the card reads "Installed".
    ASSERT_TRUE(eventually([&] { return fs::exists(tracking / "4001.json"); }, 30s)) << "no tracking record";
    wait_for_button(driver, "[data-testid=classic-browse] .addon-card[data-addon-id=\"4001\"]", "Installed", 20s);
    const auto record = read_json(tracking / "4001.json");
    EXPECT_EQ(record["version"], "RaidWhisperer 1.2.0") << record.dump();
    EXPECT_EQ(record["fileId"], 5001001);
    EXPECT_EQ(record["releaseType"], 1);
    EXPECT_EQ(record["expansion"], "wotlk-classic");
    EXPECT_EQ(record["modules"], Json::array({"RaidWhisperer", "RaidWhisperer_Options"}));
    EXPECT_EQ(record["author"], "Sylwen");
    EXPECT_EQ(record["apiData"]["slug"], "raid-whisperer");
    EXPECT_EQ(record["disableUpdates"], false);
    EXPECT_EQ(record["gameVersions"], Json::array({"3.4.3", "3.4.2"}));
    EXPECT_NE(testing::read_file(addons / "RaidWhisperer" / "RaidWhisperer.toc").find("1.2.0"), std::string::npos);
    EXPECT_TRUE(fs::exists(addons / "RaidWhisperer_Options" / "RaidWhisperer_Options.toc"));
    // The file id 5001001 shows up in the CDN path split into 5001 and 001. The Host header is
    // compared as well because one fake backend answers for several host names, and the path alone
    // would not show which of them the program asked.
    EXPECT_TRUE(request_seen(backend, [](const RecordedRequest& r) {
        return r.path == "/files/5001/001/RaidWhisperer-1.2.0.zip" && r.header("host") == "edge.forgecdn.net";
    })) << "the archive did not come from the CDN";
    // Looked at once, without waiting: by the time the card reads "Installed" the archive must
    // already be gone. The client mods test gives the same clean-up some time instead.
    EXPECT_EQ(leftovers(app), std::vector<std::string>{}) << "the downloaded archive was left behind";
    keep_screen("classic_installed");

    // A file without a download address: the API gives it, and the CDN serves the escaped name.
    fill(driver, ".classic-browse input[type=search]", "");
    // The earlier search text still hid addon 4002, so its card has to come back before its
    // Install button can be clicked.
    driver.wait_for("document.querySelectorAll('[data-testid=classic-browse] .addon-card').length === 2", kUserWait);
    click_in(driver, "[data-testid=classic-browse] .addon-card[data-addon-id=\"4002\"]", "Install");
    ASSERT_TRUE(eventually([&] { return fs::exists(tracking / "4002.json"); }, 30s));
    EXPECT_TRUE(fs::exists(addons / "BagSorter" / "BagSorter.toc"));
    EXPECT_FALSE(backend.requests("GET", "/v1/mods/4002/files/5002001/download-url").empty());

    // My Addons lists both as up to date (the newer beta is no update for a release).
    open_tab(driver, "My Addons");
    driver.wait_for("!!document.querySelector('tr[data-addon-id=\"4001\"]') && !!document.querySelector('tr[data-addon-id=\"4002\"]')", kUserWait);
    // `innerText` puts a tab between the cells of a table row. Searching for the version with a
    // tab on both sides therefore matches a whole cell, not a part of a longer one. The record's
    // version is "RaidWhisperer 1.2.0", so the page has to drop the name to pass both this check
    // and the next.
    const auto row = driver.execute("return document.querySelector('tr[data-addon-id=\"4001\"]').innerText;").get<std::string>();
    // The version column shows the version alone, not the folder's name before it.
    EXPECT_NE(row.find("\t1.2.0\t"), std::string::npos) << row;
    EXPECT_EQ(row.find("RaidWhisperer 1.2.0"), std::string::npos) << row;
    EXPECT_NE(row.find("Updated"), std::string::npos) << row;
    keep_screen("classic_my_addons");

    // The folder sub-menu opens beside the context menu, under the real pointer, not over the menu.
    driver.execute(R"JS(
        const row = document.querySelector('tr[data-addon-id="4001"]');
        const b = row.getBoundingClientRect();
        row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: b.left + 60, clientY: b.top + 10, button: 2 }));
        return true;
    )JS");
    driver.wait_for("document.querySelectorAll('.addon-context-menu [aria-haspopup]').length > 0", kUserWait);
    // The X pointer needs screen coordinates, so the window's position is added to the entry's
    // centre. With the window at x 100 and an entry 200 wide starting at 40, the result is 100 +
    // 40 + 100 = 240. `pop()` takes the last entry that opens a sub-menu.
    const Json entry = driver.execute(R"JS(
        const parent = [...document.querySelectorAll('.addon-context-menu [aria-haspopup]')].pop();
        const b = parent.getBoundingClientRect();
        return [Math.round(window.screenX + b.left + b.width / 2), Math.round(window.screenY + b.top + b.height / 2)];
    )JS");
    // Two moves, the first ending 30 pixels to the left, make the pointer travel onto the entry. A
    // single move to a place where the pointer already rests would cause no motion, and so no
    // hover. The second move is skipped when the first fails.
    ASSERT_TRUE(move_pointer(entry[0].get<int>() - 30, entry[1].get<int>()) && move_pointer(entry[0].get<int>(), entry[1].get<int>()));
    driver.wait_for("[...document.querySelectorAll('.addon-context-submenu button')].some((b) => b.textContent.trim() === 'RaidWhisperer_Options')", kUserWait);
    // Either side of the menu will do, with one pixel of slack for rounding. For a menu from 100
    // to 300, a sub-menu starting at 299 counts as beside it, one at 298 as overlapping.
    const Json placed = driver.execute(R"JS(
        const menu = document.querySelector('.addon-context-menu').getBoundingClientRect();
        const sub = document.querySelector('.addon-context-submenu').getBoundingClientRect();
        return { beside: sub.left >= menu.right - 1 || sub.right <= menu.left + 1,
                 inside: sub.left >= 0 && sub.top >= 0 && sub.right <= innerWidth && sub.bottom <= innerHeight };
    )JS");
    EXPECT_TRUE(placed["beside"].get<bool>()) << placed.dump();
    EXPECT_TRUE(placed["inside"].get<bool>()) << placed.dump();
    keep_screen("classic_folder_submenu");
    // The menu has to be closed before the test goes on, or it could lie over the Delete button
    // clicked next.
    driver.execute("document.querySelector('[data-testid=classic-addons-page]').click(); return true;");
    driver.wait_for("!document.querySelector('.addon-context-menu')", kUserWait);

    // Delete: folders and record go, the toast offers Undo, which brings both back.
    const auto record_text = testing::read_file(tracking / "4001.json");
    ASSERT_TRUE(click(driver, "tr[data-addon-id=\"4001\"] button[aria-label=\"Delete\"]"));
    // One wait covers both the main folder and the record, as either may vanish first. The second
    // module is then checked at once, so the addon's folders must all be gone when this wait ends.
    ASSERT_TRUE(eventually([&] { return !fs::exists(addons / "RaidWhisperer") && !fs::exists(tracking / "4001.json"); }, kUserWait));
    EXPECT_FALSE(fs::exists(addons / "RaidWhisperer_Options"));
    EXPECT_TRUE(fs::exists(addons / "BagSorter")) << "another addon's folder was deleted";
    driver.wait_for("!document.querySelector('tr[data-addon-id=\"4001\"]')", kUserWait);
    keep_screen("classic_deleted_undo_toast");
    click_text(driver, "Undo");
    ASSERT_TRUE(eventually([&] { return fs::exists(tracking / "4001.json"); }, kUserWait)) << "Undo did not restore the record";
    // The text was read before the delete, and both sides are compared as parsed JSON: Undo has to
    // bring back the same values, while a difference in whitespace would pass.
    EXPECT_EQ(read_json(tracking / "4001.json"), Json::parse(record_text));
    EXPECT_TRUE(fs::exists(addons / "RaidWhisperer" / "RaidWhisperer.toc"));
    EXPECT_TRUE(fs::exists(addons / "RaidWhisperer_Options" / "RaidWhisperer_Options.toc"));
    driver.wait_for("!!document.querySelector('tr[data-addon-id=\"4001\"]')", kUserWait);
    keep_screen("classic_restored");
}

// An installed classic addon as a finished install leaves it: its folder and its tracking record.
void place_classic_addon(const fs::path& game, int id, const std::string& name) {
    // `name` serves as folder, title and sole module, and the `.toc` file carries the folder's
    // name. The id names the record's file, so 9101 becomes `9101.json`, the path the deletion
    // checks look at. The record's version has the name in front ("AlphaBars 1.0.0"), as in a
    // record from a real install, while the `.toc` holds the bare number.
    const auto addons = game / "Interface" / "AddOns";
    testing::write_file(addons / name / (name + ".toc"), "## Title: " + name + "\n## Version: 1.0.0\n");
    const Json record = {{"id", id},           {"name", name},           {"title", name},
                         {"author", "Tester"}, {"version", name + " 1.0.0"}, {"fileId", 1},
                         {"installDate", "2020-01-01T00:00:00.000Z"}, {"expansion", "wotlk-classic"},
                         {"modules", Json::array({name})}, {"disableUpdates", true}};
    testing::write_file(addons / ".kestrova-classic" / (std::to_string(id) + ".json"), record.dump(2));
}

TEST(ClassicAddonsFlow, MultiSelectDeletesTheChosenAddonsAfterConfirmation) {
    FakeBackend backend(backend_options(std::nullopt, kCurseForgeKey));
    AppSession app(guest_with_server(backend, "wotlk-classic", [](const fs::path& game) {
        place_classic_addon(game, 9101, "AlphaBars");
        place_classic_addon(game, 9102, "BetaMeter");
        place_classic_addon(game, 9103, "GammaMap");
    }));
    app.wait_for_version();
    auto& driver = app.driver();
    ASSERT_TRUE(open_server_page(driver, "classic-addons-page")) << "the server page does not host the classic addons page";
    const auto addons = game_folder(app.home()) / "Interface" / "AddOns";
    driver.wait_for("document.querySelectorAll('tr[data-addon-id]').length === 3", kUserWait);

    // The first and third addons are chosen and the one between them is left out, so a selection
    // that wrongly took a whole range, or every row, would show in the count and in BetaMeter's
    // fate.
    ASSERT_TRUE(click(driver, "tr[data-addon-id=\"9101\"] input[aria-label=\"Select AlphaBars\"]"));
    ASSERT_TRUE(click(driver, "tr[data-addon-id=\"9103\"] input[aria-label=\"Select GammaMap\"]"));
    wait_for_text(driver, "2 selected");
    // The selectors keep two buttons with the same label apart: this one in the selection bar only
    // opens the question, and the one in the dialog's footer carries out the deletion.
    click_text(driver, "Delete", ".selection-bar button");
    wait_for_text(driver, "Are you sure you want to delete 2 selected addon(s)?");
    keep_screen("classic_bulk_delete_confirm");
    click_text(driver, "Delete", "[role=dialog] .modal-footer button");

    ASSERT_TRUE(eventually([&] { return !fs::exists(addons / "AlphaBars") && !fs::exists(addons / "GammaMap"); }, kUserWait));
    EXPECT_TRUE(fs::exists(addons / "BetaMeter" / "BetaMeter.toc")) << "an addon that was not selected was deleted";
    // The records go once the folders are staged for Undo.
    EXPECT_TRUE(eventually([&] { return !fs::exists(addons / ".kestrova-classic" / "9101.json") && !fs::exists(addons / ".kestrova-classic" / "9103.json"); }, kUserWait));
    EXPECT_TRUE(fs::exists(addons / ".kestrova-classic" / "9102.json"));
    driver.wait_for("document.querySelectorAll('tr[data-addon-id]').length === 1", kUserWait);
    EXPECT_FALSE(shows_text(driver, "Failed to delete selected addons."));
    keep_screen("classic_bulk_deleted");
}

// A common classic layout: the client folder holds Interface, WTF and the executable, while Data
// sits one level up. Such a folder is still a game folder: addons install into it and delete.
TEST(ClassicAddonsFlow, AClientWithoutDataInstallsAndDeletes) {
    FakeBackend backend(backend_options(std::nullopt, kCurseForgeKey));
    AppSession app(guest_with_server(backend, "wotlk-classic", [](const fs::path& game) {
        // Works because `guest_with_server` calls this hook after the game folder has been made.
        // Data moves from `Games/Realm` to `Games`, a rename within one parent folder's tree; this
        // overload throws if it fails, so the test cannot go on with the usual layout by mistake.
        fs::rename(game / "Data", game.parent_path() / "Data");
    }));
    app.wait_for_version();
    auto& driver = app.driver();
    ASSERT_TRUE(open_server_page(driver, "classic-addons-page")) << "the server page does not host the classic addons page";
    const auto game = game_folder(app.home());
    // Makes sure the unusual layout is still there once the program has started; otherwise the
    // rest would pass without testing it.
    ASSERT_FALSE(fs::exists(game / "Data"));
    const auto addons = game / "Interface" / "AddOns";
    const auto tracking = addons / ".kestrova-classic";

    open_tab(driver, "Browse Addons");
    driver.wait_for("document.querySelectorAll('[data-testid=classic-browse] .addon-card').length === 2", 60s);
    click_in(driver, "[data-testid=classic-browse] .addon-card[data-addon-id=\"4001\"]", "Install");
    ASSERT_TRUE(eventually([&] { return fs::exists(tracking / "4001.json"); }, 30s))
        << "no tracking record; the page says: " << driver.execute("return document.body.innerText;").dump();
    EXPECT_TRUE(fs::exists(addons / "RaidWhisperer" / "RaidWhisperer.toc"));
    EXPECT_TRUE(fs::exists(addons / "RaidWhisperer_Options" / "RaidWhisperer_Options.toc"));
    EXPECT_FALSE(shows_text(driver, "Path is outside the WoW installation"));
    keep_screen("classic_without_data_installed");

    open_tab(driver, "My Addons");
    driver.wait_for("!!document.querySelector('tr[data-addon-id=\"4001\"]')", kUserWait);
    ASSERT_TRUE(click(driver, "tr[data-addon-id=\"4001\"] button[aria-label=\"Delete\"]"));
    ASSERT_TRUE(eventually([&] { return !fs::exists(addons / "RaidWhisperer") && !fs::exists(tracking / "4001.json"); }, kUserWait));
    EXPECT_FALSE(fs::exists(addons / "RaidWhisperer_Options"));
    driver.wait_for("!document.querySelector('tr[data-addon-id=\"4001\"]')", kUserWait);
    keep_screen("classic_without_data_deleted");
}

TEST(ClientModsFlow, InstallChooseAnotherLetterForATakenOneAndDelete) {
    FakeBackend backend(backend_options(std::nullopt, kCurseForgeKey));
    // The space after `\x1a` is needed: a hex escape takes in every hex digit that follows, so in
    // the patch texts further down "\x1acrisp" would swallow the "c" too. The text is kept in a
    // variable so that the end of the test can compare the file with it byte for byte.
    const std::string foreign_patch = "MPQ\x1a someone else's patch";
    AppSession app(guest_with_server(backend, "wotlk", [&](const fs::path& game) {
        testing::write_file(game / "Data" / "patch-L.MPQ", foreign_patch);
    }));
    app.wait_for_version();
    auto& driver = app.driver();
    ASSERT_TRUE(open_server_page(driver, "server-page")) << "the server page does not show the server";
    const auto data = game_folder(app.home()) / "Data";
    const auto tracking = data / ".kestrova-mods";
    open_tab(driver, "Client Mods");

    // The first visit warns once; the list holds the wotlk mods only.
    wait_for_text(driver, "Client mods change game files");
    keep_screen("mods_warning");
    click_text(driver, "I understand", "[role=dialog] button");
    driver.wait_for("document.querySelectorAll('.mod-card').length === 2", kUserWait);
    EXPECT_TRUE(shows_text(driver, "Crisp Water"));
    EXPECT_TRUE(shows_text(driver, "Lore Friendly Hair"));
    EXPECT_FALSE(shows_text(driver, "Classic Skies")) << "a vanilla mod was listed for wotlk";
    keep_screen("mods_list");

    // A free letter: the patch lands under it with its record, and the install is counted.
    click_in(driver, ".mod-card[data-mod-id=\"701\"]", "Install");
    ASSERT_TRUE(eventually([&] { return fs::exists(tracking / "mod-701.json"); }, 30s)) << "no tracking record";
    // The whole content is compared, so a cut or altered patch fails, not just a missing one.
    EXPECT_EQ(testing::read_file(data / "patch-W.MPQ"), std::string("MPQ\x1a crisp water patch\n"));
    const auto record = read_json(tracking / "mod-701.json");
    EXPECT_EQ(record["mpq_letter"], "W") << record.dump();
    EXPECT_EQ(record["mpq_file"], "patch-W.MPQ");
    EXPECT_EQ(record["title"], "Crisp Water");
    wait_for_button(driver, ".mod-card[data-mod-id=\"701\"]", "Installed");
    EXPECT_TRUE(request_seen(backend, [](const RecordedRequest& r) {
        return r.method == "POST" && r.path == "/wp-json/wp/v2/client-mods/701/install";
    }));
    // Waited for, since the archive and the temporary folder may be removed shortly after the
    // record is written and the card has changed.
    EXPECT_TRUE(eventually([&] { return leftovers(app).empty(); }, kUserWait)) << "archive or temporary folder left behind";
    keep_screen("mods_installed");

    // L is taken by a patch no record claims: the dialog offers the free letters (neither L nor W).
    click_in(driver, ".mod-card[data-mod-id=\"702\"]", "Install");
    wait_for_text(driver, "Patch letter in use");
    wait_for_text(driver, "The patch letter L is already used by another file.");
    keep_screen("mods_letter_dialog");

    // Cancelling changes nothing; asking again offers the free letters (neither L nor W).
    click_text(driver, "Cancel", "[role=dialog] button");
    driver.wait_for("!document.querySelector('[role=dialog]')", kUserWait);
    // The exact label shows that the card is ready for another try: neither busy nor "Installed".
    wait_for_button(driver, ".mod-card[data-mod-id=\"702\"]", "Install");
    EXPECT_FALSE(fs::exists(tracking / "mod-702.json"));
    // A is the first letter the dialog offers, so a cancelled dialog that still installed under
    // its first choice would leave its patch here.
    EXPECT_FALSE(fs::exists(data / "patch-A.MPQ"));
    click_in(driver, ".mod-card[data-mod-id=\"702\"]", "Install");
    wait_for_text(driver, "Patch letter in use");
    // Opens the list without choosing anything, so that its options can be read first.
    // `choose_in_select` could not be used here, as it also clicks an option.
    driver.execute(R"JS(
        const input = document.querySelector('input[aria-label="Select another letter"]');
        input.focus();
        input.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
        return true;
    )JS");
    driver.wait_for("document.querySelectorAll('.kestrova-select__option').length > 0", kUserWait);
    const auto offered = driver.execute(
        "return [...document.querySelectorAll('.kestrova-select__option')].map((o) => o.textContent.trim());");
    // The alphabet's 26 letters less L, held by the foreign patch, and W, held by mod 701, leave
    // 24. The loop then makes sure that those two are the missing ones.
    EXPECT_EQ(offered.size(), 24u) << offered.dump();
    EXPECT_EQ(offered[0], "A (patch-A.MPQ)") << offered.dump();
    for (const auto& option : offered) {
        EXPECT_NE(option, "L (patch-L.MPQ)");
        EXPECT_NE(option, "W (patch-W.MPQ)");
    }
    choose_in_select(driver, "Select another letter", "M (patch-M.MPQ)");
    click_text(driver, "Continue", "[role=dialog] button");
    ASSERT_TRUE(eventually([&] { return fs::exists(tracking / "mod-702.json"); }, 30s));
    EXPECT_EQ(testing::read_file(data / "patch-M.MPQ"), std::string("MPQ\x1a lore friendly hair patch\n"));
    EXPECT_EQ(read_json(tracking / "mod-702.json")["mpq_letter"], "M");
    EXPECT_EQ(testing::read_file(data / "patch-L.MPQ"), foreign_patch) << "the unclaimed patch was touched";
    wait_for_button(driver, ".mod-card[data-mod-id=\"702\"]", "Installed");

    // The mod's dialog shows the letter it was installed under.
    ASSERT_TRUE(click(driver, ".mod-card[data-mod-id=\"702\"] .card-title"));
    wait_for_text(driver, "Patch-M.MPQ");
    keep_screen("mods_details");
    // This Escape is an event made in the page, enough to close a single dialog. The picture tests
    // below press the real key, where the order in which two layers close is at stake.
    driver.execute("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return true;");
    driver.wait_for("!document.querySelector('.client-mod-modal')", kUserWait);

    // Delete asks first, then removes the patch and its record; the other patches stay.
    ASSERT_TRUE(click(driver, ".mod-card[data-mod-id=\"701\"] button[aria-label=\"Delete mod\"]"));
    wait_for_text(driver, "Delete \"Crisp Water\"? There is no undo.");
    keep_screen("mods_delete_dialog");
    click_text(driver, "Delete", "[role=dialog] button");
    // The patch and its record are awaited together, so a delete that removes one and leaves the
    // other fails.
    ASSERT_TRUE(eventually([&] { return !fs::exists(data / "patch-W.MPQ") && !fs::exists(tracking / "mod-701.json"); }, kUserWait));
    wait_for_button(driver, ".mod-card[data-mod-id=\"701\"]", "Install");
    EXPECT_TRUE(fs::exists(data / "patch-M.MPQ"));
    EXPECT_TRUE(fs::exists(data / "patch-L.MPQ"));
    keep_screen("mods_deleted");
}

// The window's picture once the page has painted: <artifacts>/mods/<name>_<width>x<height>.png.
void shoot_window(WebDriverClient& driver, const std::string& name) {
    // The script's last argument is the callback that ends an asynchronous call. A picture that
    // cannot be decoded is caught, so it does not hold up the shot. An animation frame callback
    // runs before its frame is painted, so the second one is what shows that a frame has passed;
    // the 300 ms after it leave time for the result to reach the screen.
    driver.execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        Promise.all([...document.images].map((i) => i.decode().catch(() => undefined)))
            .then(() => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300))));
    )JS");
    // The shot is cut from a capture of the whole screen, using the window's position and inner
    // size. The same size goes into the file name, so the runs at different sizes do not overwrite
    // each other's pictures.
    const Json window = driver.execute("return [window.screenX, window.screenY, window.innerWidth, window.innerHeight];");
    const auto screen = capture_screen();
    // A failed assertion leaves only this helper: the calling test is marked as failed but carries
    // on with its next step.
    ASSERT_TRUE(screen) << screen.error();
    const auto file = artifact_dir() / "mods" /
                      (name + "_" + window[2].dump() + "x" + window[3].dump() + ".png");
    std::filesystem::create_directories(file.parent_path());
    EXPECT_EQ(save_png(crop(*screen, window[0].get<int>(), window[1].get<int>(), window[2].get<int>(), window[3].get<int>()), file), "");
}

// Escape pressed on the real keyboard, in the program's window.
void press_escape() { ASSERT_TRUE(press_key("Escape")) << "no X display or XTEST"; }

// The parameter is the window's inner width and height, in that order.
class ClientModPictures : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(ClientModPictures, ShowInTheCarouselAndViewerAndEscapeClosesTheViewerFirst) {
    const auto [width, height] = GetParam();
    FakeBackend backend(backend_options(std::nullopt, kCurseForgeKey));
    AppSession app(guest_with_server(backend, "wotlk"));
    app.wait_for_version();
    auto& driver = app.driver();
    driver.set_window_size(width, height);
    // The resize may take effect some time after the call. The later checks compare the viewer
    // with exactly these numbers, so the page must have reached them first.
    driver.wait_for("window.innerWidth === " + std::to_string(width) + " && window.innerHeight === " + std::to_string(height), kUserWait);
    ASSERT_TRUE(open_server_page(driver, "server-page")) << "the server page does not show the server";
    open_tab(driver, "Client Mods");
    wait_for_text(driver, "Client mods change game files");
    click_text(driver, "I understand", "[role=dialog] button");
    driver.wait_for("document.querySelectorAll('.mod-card').length === 2", kUserWait);

    // The Images tab: the screenshots side by side in the details carousel.
    ASSERT_TRUE(click(driver, ".mod-card[data-mod-id=\"701\"] .card-title"));
    driver.wait_for("!!document.querySelector('.client-mod-modal')", kUserWait);
    click_text(driver, "Images", ".client-mod-modal .nav-link");
    driver.wait_for("document.querySelectorAll('.client-mod-modal .addon-swiper-gallery img').length === 3", kUserWait);
    // `complete` is also true for a picture that failed to load, so the natural width is what
    // proves that there is something to show.
    driver.wait_for("[...document.querySelectorAll('.client-mod-modal .addon-swiper-gallery img')].every((i) => i.complete && i.naturalWidth > 0)", kUserWait);
    const Json gallery = driver.execute(R"JS(
        const dialog = document.querySelector('.client-mod-modal .modal-content').getBoundingClientRect();
        return [...document.querySelectorAll('.client-mod-modal .addon-swiper-gallery img')].map((i) => {
            const b = i.getBoundingClientRect();
            return { src: i.getAttribute('src'), inside: b.left >= dialog.left - 1 && b.right <= dialog.right + 1, width: b.width };
        });
    )JS");
    // Each picture must lie between the dialog's left and right edges, with a pixel of slack for
    // rounding, and be wider than 100 pixels. This catches slides that run out of the dialog or
    // collapse to slivers.
    for (const auto& image : gallery) {
        EXPECT_TRUE(image["inside"].get<bool>()) << gallery.dump();
        EXPECT_GT(image["width"].get<double>(), 100) << gallery.dump();
    }
    shoot_window(driver, "client_mod_images");

    // A click opens the viewer over the whole window at that picture.
    driver.execute("document.querySelectorAll('.client-mod-modal .addon-swiper-gallery img')[1].click(); return true;");
    driver.wait_for("!!document.querySelector('.image-viewer .swiper-slide-active img')", kUserWait);
    // `elementFromPoint` answers the topmost element at the picture's centre, so `onTop` is false
    // when the dialog or any other layer lies over it, even though the viewer is in the page.
    const Json viewer = driver.execute(R"JS(
        const v = document.querySelector('.image-viewer').getBoundingClientRect();
        const shown = document.querySelector('.image-viewer .swiper-slide-active img');
        const b = shown.getBoundingClientRect();
        return { width: v.width, height: v.height, src: shown.getAttribute('src'), imageHeight: b.height,
                 onTop: document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2) === shown };
    )JS");
    EXPECT_EQ(viewer["width"].get<double>(), width) << viewer.dump();
    EXPECT_EQ(viewer["height"].get<double>(), height) << viewer.dump();
    // The second of three pictures was clicked, so a viewer that opened at the first one would
    // fail here.
    EXPECT_EQ(viewer["src"], "public/bg-02.svg") << viewer.dump();
    // The picture has to fill more than half the window's height: over 360 pixels at 720, over 540
    // at 1080.
    EXPECT_GT(viewer["imageHeight"].get<double>(), height / 2.0) << viewer.dump();
    EXPECT_TRUE(viewer["onTop"].get<bool>()) << "the picture is covered: " << viewer.dump();
    shoot_window(driver, "client_mod_image_viewer");

    // Escape on the keyboard: the viewer goes first, then the dialog.
    press_escape();
    driver.wait_for("!document.querySelector('.image-viewer')", kUserWait);
    // Checked as soon as the viewer is gone and before the next key press: one Escape may close
    // one layer only, and the dialog must be left for the second.
    EXPECT_TRUE(driver.execute("return !!document.querySelector('.client-mod-modal');").get<bool>()) << "Escape closed the dialog with the viewer";
    press_escape();
    driver.wait_for("!document.querySelector('.client-mod-modal')", kUserWait);

    // A card's picture opens the same viewer; Escape closes it.
    ASSERT_TRUE(click(driver, ".mod-card[data-mod-id=\"701\"] img"));
    driver.wait_for("!!document.querySelector('.image-viewer .swiper-slide-active img')", kUserWait);
    // Opened from the card, the viewer has no dialog beneath it, so the single Escape below is
    // enough to get back to the list.
    EXPECT_FALSE(driver.execute("return !!document.querySelector('.client-mod-modal');").get<bool>());
    shoot_window(driver, "client_mod_card_picture");
    press_escape();
    driver.wait_for("!document.querySelector('.image-viewer')", kUserWait);
}

INSTANTIATE_TEST_SUITE_P(Screens, ClientModPictures, ::testing::Values(std::pair{1280, 720}, std::pair{1920, 1080}),
                         [](const ::testing::TestParamInfo<std::pair<int, int>>& size) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique within the suite; {1280, 720}
                             // becomes "1280x720".
                             return std::to_string(size.param.first) + "x" + std::to_string(size.param.second);
                         });

}  // namespace
}  // namespace kestrova::e2e
