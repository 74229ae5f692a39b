// The addons pages in the real program as a guest: a damaged addon repaired by "Reinstall" in its
// details dialog, its screenshots closed by the Escape key before the dialog, and the pictures of the classic My Addons and of "Install from GitHub" at the two
// window sizes the product is checked at.
#include <gtest/gtest.h>

#include "addon_flow_helpers.hpp"
#include "backend_data.hpp"
#include "backend_helpers.hpp"
#include "support/x_input.hpp"

namespace kestrova::e2e {
namespace {

namespace fs = std::filesystem;
using fake_backend::FakeBackend;

const GameServer kNorthrend{"northrend-1", "Northrend", {}};
// The stored server record and the page route both use this id, so they must agree.
constexpr const char* kClassicId = "3b2f6c1e-5d4a-4e2b-8f7c-1a9e0d6b4c22";

struct Size {
    int width;
    int height;
};
constexpr Size kSizes[] = {{1280, 720}, {1920, 1080}};

void resize(WebDriverClient& driver, Size size) {
    driver.set_window_size(size.width, size.height);
    // Compares the page's own viewport with the request, so that no step measures or pictures a
    // layout still at the old size.
    driver.wait_for("window.innerWidth === " + std::to_string(size.width) + " && window.innerHeight === " +
                        std::to_string(size.height),
                    kUserWait);
}

// The screen once the page has painted, named after the window size.
void keep_at(WebDriverClient& driver, Size size, const std::string& name) {
    // Waits for the fonts, then for two animation frames so that one frame has been through
    // painting, then 150 ms more for late changes. The script ends only when `done`, the last
    // argument WebDriver passes, is called.
    driver.execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 150))));
    )JS");
    keep_screen(name + "_" + std::to_string(size.width) + "x" + std::to_string(size.height));
}

TEST(AddonPagesFlow, ReinstallInTheDetailsDialogRepairsAnUpToDateAddon) {
    FakeBackend backend(backend_options());
    AppSession app(e2e::guest_with_servers(with_backend(backend), {kNorthrend}, [](const fs::path& home) {
        place_installed_addon(game_of(home, kNorthrend), "QuestTracker", 101, {"QuestTracker"}, "QuestTracker.zip", "1.2.0");
    }));
    // The AppSession constructor has already run the prepare hook, so the addon is on disk and can
    // be read and damaged here.
    const auto folder = addons_dir(game_of(app.home(), kNorthrend)) / "QuestTracker";
    const auto lua = folder / "QuestTracker.lua";
    const auto intact = testing::read_file(lua);
    // An empty reference would make the comparison after the reinstall worthless.
    ASSERT_FALSE(intact.empty());
    // Damaged by hand: the version and the tracking file still say it is up to date.
    testing::write_file(lua, "-- broken\n");
    app.wait_for_version();
    auto& driver = app.driver();
    open_server(driver, kNorthrend.id);
    driver.wait_for("document.querySelectorAll('tr.my-addon-row').length === 1", kUserWait);
    // The status still reads "Updated" over the broken file, so no ordinary update is on offer and
    // only "Reinstall" can repair it.
    ASSERT_TRUE(eventually([&] { return row_status(driver, "Quest Tracker") == "Updated"; }, kUserWait)) << row_status(driver, "Quest Tracker");

    click_text(driver, "Quest Tracker", "tr.my-addon-row .addon-title");
    wait_for_text(driver, "Description");
    click_text(driver, "Reinstall", "[role=dialog] button", 15s);
    // Compares against the bytes read before the damage, so the archive the backend serves must
    // hold the same QuestTracker.lua as the fixture placed at set-up.
    ASSERT_TRUE(eventually([&] { return testing::read_file(lua) == intact; }, 30s))
        << "the addon was not reinstalled; the page says: " << page_text(driver);
    // Version 1.2.0 is already installed, so a reinstall that stopped at comparing versions would
    // show this message and leave the file broken.
    EXPECT_FALSE(shows_text(driver, "The addon is already up-to-date: v1.2.0"));
    // Polled on its own, since the Lua file being back does not show that the tracking file has
    // been written too.
    EXPECT_TRUE(eventually([&] { return fs::exists(folder / "QuestTracker.kestrova"); }, kUserWait)) << "no tracking file after the reinstall";
    keep_screen("addons_details_reinstalled");
}

// Escape on the real keyboard closes the screenshot viewer first, then the details dialog.
TEST(AddonPagesFlow, EscapeClosesTheDetailsImageViewerThenTheDialog) {
    FakeBackend backend(backend_options());
    AppSession app(e2e::guest_with_servers(with_backend(backend), {kNorthrend}, [](const fs::path& home) {
        place_installed_addon(game_of(home, kNorthrend), "QuestTracker", 101, {"QuestTracker"}, "QuestTracker.zip", "1.2.0");
    }));
    app.wait_for_version();
    auto& driver = app.driver();
    open_server(driver, kNorthrend.id);
    driver.wait_for("document.querySelectorAll('tr.my-addon-row').length === 1", kUserWait);
    // One session serves both sizes. Each round ends with the viewer and the dialog closed, so the
    // next one can click the row again.
    for (const Size size : kSizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        resize(driver, size);
        click_text(driver, "Quest Tracker", "tr.my-addon-row .addon-title");
        driver.wait_for("!!document.querySelector('.addon-details')", kUserWait);
        click_text(driver, "Images", ".addon-details .nav-link", 15s);
        // Exactly two images are expected, so this rests on the pictures the backend's catalogue
        // gives for the addon.
        driver.wait_for("document.querySelectorAll('.addon-details .addon-swiper-gallery img').length === 2", kUserWait);
        driver.execute("document.querySelectorAll('.addon-details .addon-swiper-gallery img')[0].click(); return true;");
        // The viewer must show its active slide before the picture is taken and before Escape is
        // pressed.
        driver.wait_for("!!document.querySelector('.image-viewer .swiper-slide-active img')", kUserWait);
        keep_at(driver, size, "addon_details_image_viewer");

        // One press may close one layer only. The check after the viewer has gone catches a key
        // press that reached the dialog as well; the second press then has just the dialog left to
        // close.
        ASSERT_TRUE(press_key("Escape"));
        driver.wait_for("!document.querySelector('.image-viewer')", kUserWait);
        EXPECT_TRUE(driver.execute("return !!document.querySelector('.addon-details');").get<bool>()) << "Escape closed the dialog with the viewer";
        ASSERT_TRUE(press_key("Escape"));
        driver.wait_for("!document.querySelector('.addon-details')", kUserWait);
    }
}

// A guest with a classic server holding an addon and a default one, and the GitHub repository the
// dialog inspects.
TEST(AddonPagesFlow, ClassicMyAddonsAndTheGitHubDialogAtBothSizes) {
    // The backend gets the same key that the app receives through its environment below.
    FakeBackend backend(backend_options(std::nullopt, kCurseForgeKey));
    const std::string repo_path = "/repos/kestrova-e2e/raid-tools";
    backend.script("GET", repo_path, 200, Json{{"default_branch", "main"}});
    Json branches = Json::array();
    // Later steps depend on these names: the opened menu must list six, wotlk must be preselected,
    // and classic-era must be the only one containing "era".
    for (const char* name : {"main", "wotlk", "classic-era", "tbc-classic", "dev", "release/3.3.5"}) branches.push_back(Json{{"name", name}});
    backend.script("GET", repo_path + "/branches", 200, branches);
    auto options = with_backend(backend);
    options.environment["KESTROVA_CURSEFORGE_API_KEY"] = kCurseForgeKey;
    // Written by hand because guest_with_servers gives its servers no expansion, and one here must
    // be wotlk-classic. The assignment replaces any hook that with_backend may have set instead of
    // calling it first.
    options.prepare_home = [](const fs::path& home) {
        const auto classic = home / "Games" / "Classic";
        make_game_folder(classic, kRealmlist);
        const auto addons = classic / "Interface" / "AddOns";
        testing::write_file(addons / "RaidWhisperer" / "RaidWhisperer.toc", "## Title: RaidWhisperer\n## Version: 1.2.0\n");
        // The stored version carries the addon's name before the number, while the version column
        // is expected to show just "1.2.0".
        const Json record = {{"id", 4001},
                             {"name", "RaidWhisperer"},
                             {"title", "RaidWhisperer"},
                             {"author", "Tester"},
                             {"version", "RaidWhisperer 1.2.0"},
                             {"fileId", 1},
                             {"installDate", "2020-01-01T00:00:00.000Z"},
                             {"expansion", "wotlk-classic"},
                             {"modules", Json::array({"RaidWhisperer"})},
                             {"disableUpdates", true}};
        // The record lies beside the addon folders and is named after its id; the page's row is
        // later found by the same 4001.
        testing::write_file(addons / ".kestrova-classic" / "4001.json", record.dump(2));
        const auto northrend = home / "Games" / "Northrend";
        make_game_folder(northrend, kRealmlist);
        start_as_guest(home);
        write_guest_servers_file(home, Json::array({guest_server_record(kClassicId, "Classic", classic / "Wow.exe", kRealmlist, "wotlk-classic"),
                                                    guest_server_record(kNorthrend.id, kNorthrend.name, northrend / "Wow.exe", kRealmlist)}));
    };
    AppSession app(options);
    app.wait_for_version();
    auto& driver = app.driver();
    // The app must have reached its own start route first, or that navigation could overwrite the
    // hash set next.
    driver.wait_for("location.hash === '#/servers'", kUserWait);
    // open_server does not fit here: it waits for "addons-page", while a classic server shows
    // "classic-addons-page".
    driver.execute("location.hash = arguments[0]; return true;", Json::array({std::string("#/server/") + kClassicId}));
    driver.wait_for("!!document.querySelector('[data-testid=\"classic-addons-page\"]')", kUserWait);
    driver.wait_for("!!document.querySelector('tr[data-addon-id=\"4001\"]')", kUserWait);
    EXPECT_EQ(driver.execute("return document.querySelector('tr[data-addon-id=\"4001\"] td.addon-version').textContent;").get<std::string>(), "1.2.0");
    // The name column starts right after the narrow selection column, as on the default page.
    const auto name_left = driver.execute(R"JS(
        const row = document.querySelector('tr[data-addon-id="4001"]');
        return Math.round(row.cells[1].getBoundingClientRect().left - row.getBoundingClientRect().left);
    )JS").get<int>();
    // The offset runs from the row's left edge to its second cell, in rounded pixels, so the row's
    // own position in the window does not matter.
    EXPECT_LE(name_left, 60) << "the name column is pushed right";

    for (const auto size : kSizes) {
        resize(driver, size);
        keep_at(driver, size, "classic_my_addons");
    }

    resize(driver, kSizes[0]);
    open_server(driver, kNorthrend.id);
    click_text(driver, "Install from GitHub", ".my-addons-toolbar button", 15s);
    wait_for_text(driver, "Repository URL");
    // Owner and name must match `repo_path`, because those are the two routes scripted on the
    // backend.
    fill(driver, "#repo-url", "https://github.com/kestrova-e2e/raid-tools");
    // The repository's default branch is main, yet wotlk must be chosen, the branch that matches
    // the expansion of the Northrend server.
    driver.wait_for("document.querySelector('.kestrova-select__single-value')?.textContent === 'wotlk'", kUserWait);
    // The branch list is searchable: typing narrows it.
    driver.execute(R"JS(
        const input = document.getElementById('repo-branch');
        input.focus();
        input.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
        return true;
    )JS");
    // The ArrowDown sent to the focused input opens the menu. The full list is checked before any
    // typing can narrow it, and the menu is meant to be in the pictures that follow.
    driver.wait_for("document.querySelectorAll('.kestrova-select__option').length === 6", kUserWait);
    for (const auto size : kSizes) {
        resize(driver, size);
        keep_at(driver, size, "github_install_dialog");
    }
    fill(driver, "#repo-branch", "era");
    // join() puts commas between the options, so equality with one name also proves that no other
    // option is left.
    driver.wait_for("[...document.querySelectorAll('.kestrova-select__option')].map((o) => o.textContent).join() === 'classic-era'", kUserWait);
    keep_at(driver, kSizes[0], "github_install_dialog_search");
}

}  // namespace
}  // namespace kestrova::e2e
