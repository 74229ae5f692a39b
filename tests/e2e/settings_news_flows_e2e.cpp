// The user's flows of first start, settings, setup backups and news in the real program against the
// fake backend: the setup wizard in its small window, preferences that outlive a restart, a backup
// that brings a game's settings back, and the news grid with endless scrolling.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_backend.hpp"
#include "page_helpers.hpp"
#include "ui_screenshot.hpp"
#include "support/fake_browser.hpp"
#include "support/x_input.hpp"

namespace kestrova::e2e {
namespace {

using fake_backend::FakeBackend;
using fake_backend::RecordedRequest;

constexpr const char* kServerId = "3f1c2a9e-5b7d-4c11-9a0e-7d2b6c4e8f10";
constexpr const char* kWizard = "document.querySelector('[data-testid=\"setup-wizard\"]')";
constexpr const char* kLoginPage = "document.querySelector('[data-testid=\"login-page\"]')";

std::filesystem::path game_folder(const std::filesystem::path& home) { return home / "Games" / "Northrend"; }

// A guest with one stored server, "Northrend", over a generated game folder.
AppSession::Options guest_with_server(const FakeBackend& backend) {
    AppSession::Options options;
    options.prepare_home = [](const std::filesystem::path& home) {
        const auto folder = game_folder(home);
        make_game_folder(folder, "logon.old.test");
        testing::write_file(folder / "Interface" / "AddOns" / "Ledger" / "Ledger.toc", "## Interface: 30300\n## Title: Ledger\n");
        start_as_guest(home);
        write_guest_servers_file(
            home, Json::array({guest_server_record(kServerId, "Northrend", folder / "Wow.exe", "logon.old.test")}));
    };
    return app_options(backend, std::move(options));
}

bool is_checked(WebDriverClient& driver, const std::string& id) {
    return driver.execute("return document.getElementById(arguments[0])?.checked === true;", Json::array({id}))
        .get<bool>();
}

// What a select control of the page shows as chosen.
std::string select_text(WebDriverClient& driver, const std::string& input_id) {
    return driver
        .execute("return document.getElementById(arguments[0])?.closest('.kestrova-select__control')"
                 "?.querySelector('.kestrova-select__single-value')?.textContent.trim() ?? '';",
                 Json::array({input_id}))
        .get<std::string>();
}

void open_settings_tab(WebDriverClient& driver, const std::string& label) {
    click_text(driver, label, "[role=tab]");
    driver.wait_for("document.querySelector('[role=tab][aria-selected=true]')?.textContent.trim() === " +
                        Json(label).dump(),
                    kUserWait);
}

// A sidebar entry by its accessible name (collapsed, it shows only its icon).
void open_nav(WebDriverClient& driver, const std::string& label) {
    const auto selector = "a[aria-label=" + Json(label).dump() + "]";
    driver.wait_for("document.querySelector(" + Json(selector).dump() + ")", kUserWait);
    ASSERT_TRUE(click(driver, selector));
}

void go_to(WebDriverClient& driver, const std::string& hash) {
    driver.execute("location.hash = arguments[0]; return true;", Json::array({hash}));
    driver.wait_for("location.hash === " + Json(hash).dump(), kUserWait);
}

// ---------------------------------------------------------------------------------------------
// First start

TEST(SetupFlow, FirstStartInGermanFinishesIntoTheNormalWindow) {
    FakeBackend backend(backend_options(kApiKey));
    AppSession::Options options;
    options.setup_completed = false;  // no state.json at all
    AppSession first(app_options(backend, options));
    auto& driver = first.driver();
    driver.wait_for(kWizard, 30s);
    driver.wait_for("document.querySelector('.setup-wizard-step-0')", kUserWait);
    wait_for_text(driver, "Just a better way to manage your private server addons");

    const auto installer = driver.window_rect();
    EXPECT_EQ(installer.value("width", 0), 780) << installer.dump();
    EXPECT_EQ(installer.value("height", 0), 540) << installer.dump();
    // The welcome step shows the project's own picture and the application's select.
    EXPECT_GT(driver.execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        const art = getComputedStyle(document.querySelector('.setup-wizard-art')).backgroundImage.match(/url\("?([^")]+)/)[1];
        const image = new Image();
        image.onload = () => done(image.naturalWidth);
        image.onerror = () => done(0);
        image.src = art;
    )JS").get<int>(), 0) << "the wizard's picture does not load";
    EXPECT_EQ(count_of(driver, ".setup-wizard select"), 0) << "a native select in the wizard";
    keep_screen("setup_wizard_welcome");

    // Choosing German switches the wizard's texts at once.
    choose_option(driver, "setup-wizard-lang", "Deutsch");
    wait_for_text(driver, "Einfach ein besserer Weg, deine Addons für private Server zu verwalten");
    EXPECT_EQ(driver.execute("return document.querySelector('[data-testid=setup-wizard-next]').textContent.trim();"),
              "Fortfahren");
    keep_screen("setup_wizard_welcome_de");
    ASSERT_TRUE(click(driver, "[data-testid=setup-wizard-next]"));

    // The terms gate the last step.
    driver.wait_for("document.querySelector('.setup-wizard-step-1')", kUserWait);
    wait_for_text(driver, "Du kannst loslegen");
    const std::string next_disabled = "return document.querySelector('[data-testid=setup-wizard-next]').disabled;";
    EXPECT_EQ(driver.execute(next_disabled), true) << "Next must wait for the terms";
    ASSERT_TRUE(click(driver, "[data-testid=setup-wizard-next]"));
    EXPECT_TRUE(driver.execute("return !!document.querySelector('.setup-wizard-step-1');").get<bool>());
    EXPECT_TRUE(driver.execute("return document.querySelector('.setup-wizard-terms input[type=checkbox]').classList.contains('form-check-input');").get<bool>());
    keep_screen("setup_wizard_terms");
    driver.execute(R"JS(
        const label = [...document.querySelectorAll('.setup-wizard-terms label')]
            .find((l) => l.textContent.trim() === 'Ich akzeptiere die');
        document.getElementById(label.htmlFor).click();
        return true;
    )JS");
    EXPECT_EQ(driver.execute(next_disabled), false);
    ASSERT_TRUE(click(driver, "[data-testid=setup-wizard-next]"));

    // The wizard hands over to the application in the normal window, in German.
    driver.wait_for(kLoginPage, 30s);
    wait_for_text(driver, "Wähle, wie du fortfahren möchtest");
    EXPECT_FALSE(driver.execute(std::string("return !!") + kWizard + ";").get<bool>());
    const auto normal = driver.window_rect();
    EXPECT_GT(normal.value("width", 0), 780) << normal.dump();
    EXPECT_GT(normal.value("height", 0), 540) << normal.dump();
    const auto state = read_json(first.data_dir() / "state.json");
    EXPECT_EQ(state.value("language", ""), "de") << state.dump();
    EXPECT_EQ(state.value("setupCompleted", false), true) << state.dump();
    keep_screen("setup_finished_login_de");
    driver.delete_session();

    // The next start skips the wizard and keeps German.
    {
        AppSession second(app_options(backend, same_home(first)));
        second.driver().wait_for(kLoginPage, 30s);
        EXPECT_NO_THROW(wait_for_text(second.driver(), "Wähle, wie du fortfahren möchtest"));
        EXPECT_FALSE(second.driver().execute(std::string("return !!") + kWizard + ";").get<bool>());
    }

    // KESTROVA_SETUP=1 forces the wizard again, in the language already chosen.
    auto forced = same_home(first);
    forced.environment["KESTROVA_SETUP"] = "1";
    AppSession third(app_options(backend, forced));
    third.driver().wait_for(kWizard, 30s);
    EXPECT_NO_THROW(wait_for_text(third.driver(), "Einfach ein besserer Weg, deine Addons für private Server zu verwalten"));
    EXPECT_EQ(third.driver().window_rect().value("width", 0), 780);
}

// ---------------------------------------------------------------------------------------------
// Settings

TEST(SettingsFlow, SavedPreferencesSurviveARestart) {
    FakeBackend backend(backend_options(kApiKey));
    AppSession first(guest_with_server(backend));
    first.wait_for_version();
    auto& driver = first.driver();
    driver.wait_for("location.hash === '#/servers'", kUserWait);
    // The servers page has no sidebar yet; the settings page is reached by its address.
    go_to(driver, "#/settings");
    driver.wait_for("document.querySelector('[data-testid=settings-page] [role=tablist]')", kUserWait);

    // General: the startup page lists the servers once they are loaded; logging goes native.
    wait_for_text(driver, "Guest");
    choose_option(driver, "settings-startup-page", "Northrend");
    choose_option(driver, "settings-default-tab", "Discover");
    EXPECT_FALSE(is_checked(driver, "devModeToggle"));
    ASSERT_TRUE(click(driver, "#devModeToggle"));
    keep_screen("settings_general");

    open_settings_tab(driver, "Addons");
    EXPECT_FALSE(is_checked(driver, "silentUpdatesToggle"));
    ASSERT_TRUE(click(driver, "#silentUpdatesToggle"));
    keep_screen("settings_addons");

    open_settings_tab(driver, "Transfer");
    wait_for_text(driver, "Export as .zip file");
    keep_screen("settings_transfer");

    open_settings_tab(driver, "Sidebar");
    EXPECT_TRUE(is_checked(driver, "compactModeToggle")) << "compact is the default";
    ASSERT_TRUE(click(driver, "#compactModeToggle"));
    keep_screen("settings_sidebar");

    open_settings_tab(driver, "Language");
    keep_screen("settings_language");

    // About: the changelog keeps the five newest application releases that list changes.
    open_settings_tab(driver, "About");
    wait_for_text(driver, "Community & Support");
    keep_screen("settings_about");
    ASSERT_TRUE(click(driver, "button[aria-label='See changelog']"));
    wait_for_text(driver, "5 March 2025");
    const auto versions = driver.execute(
        "return [...document.querySelectorAll('[role=dialog] h5, [role=dialog] h6')].map((h) => h.textContent.trim())"
        ".filter((t) => /^\\d+\\.\\d+\\.\\d+$/.test(t));");
    EXPECT_EQ(versions, Json::array({"2.0.7", "2.0.6", "2.0.5", "2.0.3", "2.0.2"}));
    EXPECT_FALSE(shows_text(driver, "Website refresh"));
    keep_screen("settings_changelog");
    click_text(driver, "Close", "[role=dialog] button");
    EXPECT_EQ(backend.requests("GET", "/wp-json/wp/v2/changelog").size(), 1u);

    click_text(driver, "Save Settings");
    wait_for_text(driver, "Application settings saved successfully!");
    EXPECT_EQ(read_json(first.data_dir() / "state.json").value("devMode", false), true)
        << "logging is a native setting";
    // The sidebar follows at once.
    EXPECT_NO_THROW(driver.wait_for("document.querySelector('.sidenav-expanded')", kUserWait));
    // The page's preferences live in the web view's local storage, which reaches the disk a moment
    // after the page wrote it: a restart reads only what got there.
    EXPECT_TRUE(eventually([&] { return site_data_holds(first.data_dir(), "defaultStartupPage"); }, kUserWait))
        << "the startup page choice never reached the disk";
    driver.delete_session();

    // A new start opens the chosen server, with the sidebar expanded, and the page shows what was saved.
    AppSession second(app_options(backend, same_home(first)));
    second.wait_for_version();
    auto& again = second.driver();
    EXPECT_NO_THROW(again.wait_for("location.hash === '#/server/" + std::string(kServerId) + "'", kUserWait));
    go_to(again, "#/settings");
    EXPECT_NO_THROW(again.wait_for("document.querySelector('.sidenav-expanded')", kUserWait));
    again.wait_for("document.getElementById('devModeToggle')", kUserWait);
    again.wait_for("document.getElementById('devModeToggle').checked", kUserWait);
    EXPECT_TRUE(eventually([&] { return select_text(again, "settings-startup-page") == "Northrend"; }, kUserWait))
        << select_text(again, "settings-startup-page");
    EXPECT_EQ(select_text(again, "settings-default-tab"), "Discover");
    open_settings_tab(again, "Addons");
    EXPECT_TRUE(is_checked(again, "silentUpdatesToggle"));
    open_settings_tab(again, "Sidebar");
    EXPECT_FALSE(is_checked(again, "compactModeToggle"));
}

// ---------------------------------------------------------------------------------------------
// Setup backups

// Exports the full backup of Northrend from the Transfer tab, lets its settings change and its addon
// go, and restores the backup into the same server's folder. Screens are kept as `screens` + a step.
void export_change_and_restore(AppSession& app, const std::string& screens) {
    auto& driver = app.driver();
    driver.wait_for("location.hash === '#/servers'", kUserWait);
    const auto folder = game_folder(app.home());
    const auto config = folder / "WTF" / "Config.wtf";
    const auto toc = folder / "Interface" / "AddOns" / "Ledger" / "Ledger.toc";
    const auto original_config = testing::read_file(config);
    const auto original_toc = testing::read_file(toc);
    const auto backup = app.home() / "Backups" / "northrend-setup.zip";
    std::filesystem::create_directories(backup.parent_path());

    go_to(driver, "#/settings");
    driver.wait_for("document.querySelector('[data-testid=settings-page] [role=tablist]')", kUserWait);
    open_settings_tab(driver, "Transfer");

    // Export: the full backup of the server's folder, saved where the user says.
    click_text(driver, "Export as .zip file");
    choose_option(driver, "setup-source", "Northrend");
    click_text(driver, "Full");
    keep_screen(screens + "_export");
    int windows = mapped_top_level_windows();
    click_text(driver, "Create backup");
    ASSERT_EQ(save_file_in_dialog(windows, backup), "");
    wait_for_text(driver, "Backup created successfully.", 20s);
    keep_screen(screens + "_export_done");
    ASSERT_TRUE(std::filesystem::is_regular_file(backup));

    // The game's settings change and an addon goes.
    testing::write_file(config, "SET locale \"deDE\"\n");
    std::filesystem::remove(toc);

    // Import into the same server's folder.
    click_text(driver, "Back");
    click_text(driver, "Import backup file");
    windows = mapped_top_level_windows();
    click_text(driver, "Select a backup .zip file");
    ASSERT_EQ(choose_file_in_dialog(windows, backup), "");
    wait_for_text(driver, "northrend-setup.zip");
    click_text(driver, "From your servers");
    choose_option(driver, "setup-target", "Northrend");
    keep_screen(screens + "_import");
    click_text(driver, "Import backup");
    wait_for_text(driver, "Setup imported successfully. Restored 2 path(s).", 20s);
    keep_screen(screens + "_import_done");
    EXPECT_EQ(testing::read_file(config), original_config);
    EXPECT_EQ(testing::read_file(toc), original_toc);
}

TEST(TransferFlow, ExportedBackupRestoresTheGameSettings) {
    FakeBackend backend(backend_options(kApiKey));
    AppSession app(guest_with_server(backend));
    app.wait_for_version();
    export_change_and_restore(app, "transfer");
}

// Players share settings and addons between clients by making the game's WTF, Interface and the
// AddOns in it links to folders elsewhere in their home: the backup reads them and the restore
// writes back through them, leaving the links in place.
TEST(TransferFlow, BackupOfAGameWithLinkedFoldersRestoresThroughTheLinks) {
    FakeBackend backend(backend_options(kApiKey));
    auto options = guest_with_server(backend);
    options.prepare_home = [prepare = options.prepare_home](const std::filesystem::path& home) {
        prepare(home);
        const auto folder = game_folder(home);
        const auto shared = home / "Shared";
        std::filesystem::create_directories(shared);
        std::filesystem::rename(folder / "WTF", shared / "wtf");
        std::filesystem::rename(folder / "Interface" / "AddOns", shared / "addons");
        std::filesystem::rename(folder / "Interface", shared / "interface");
        std::filesystem::create_directory_symlink(shared / "wtf", folder / "WTF");
        std::filesystem::create_directory_symlink(shared / "interface", folder / "Interface");
        std::filesystem::create_directory_symlink(shared / "addons", shared / "interface" / "AddOns");
    };
    AppSession app(std::move(options));
    app.wait_for_version();
    export_change_and_restore(app, "transfer_linked");
    const auto folder = game_folder(app.home());

    // A target picked inside the linked AddOns belongs to the game it was picked in.
    auto& driver = app.driver();
    const auto config = folder / "WTF" / "Config.wtf";
    const auto original_config = testing::read_file(config);
    const auto picked = folder / "Interface" / "AddOns" / "Ledger";
    click_text(driver, "Custom folder");
    const int windows = mapped_top_level_windows();
    click_text(driver, "Select the World of Warcraft folder");
    ASSERT_EQ(choose_file_in_dialog(windows, picked), "");
    driver.wait_for("[...document.querySelectorAll('button[title]')].some((b) => b.title === " +
                        Json(picked.string()).dump() + ")",
                    10s);
    testing::write_file(config, "SET locale \"frFR\"\n");
    keep_screen("transfer_linked_custom_target");
    click_text(driver, "Import backup");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (testing::read_file(config) != original_config && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(testing::read_file(config), original_config);
    wait_for_text(driver, "Setup imported successfully. Restored 2 path(s).", 20s);
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "WTF"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "Interface"));
    EXPECT_TRUE(std::filesystem::is_symlink(app.home() / "Shared" / "interface" / "AddOns"));
    EXPECT_TRUE(std::filesystem::is_regular_file(app.home() / "Shared" / "addons" / "Ledger" / "Ledger.toc"));
}

// ---------------------------------------------------------------------------------------------
// News

int card_count(WebDriverClient& driver) {
    return driver.execute("return document.querySelectorAll('[data-testid=news-page] article').length;").get<int>();
}

TEST(NewsFlow, PostsLoadPageByPageWhileScrolling) {
    FakeBackend backend(backend_options(kApiKey));
    AppSession app(guest_with_server(backend));
    app.wait_for_version();
    auto& driver = app.driver();
    driver.wait_for("location.hash === '#/servers'", kUserWait);
    go_to(driver, "#/news");
    driver.wait_for("document.querySelector('[data-testid=news-page] article')", kUserWait);
    wait_for_text(driver, "Latest articles");
    // Entities in titles are decoded; the newest post comes first.
    EXPECT_EQ(driver.execute("return document.querySelector('[data-testid=news-page] article h3').textContent;"),
              "Patch 1.2 \u2013 what\u2019s new");
    keep_screen("news_first_page");

    // Without a featured picture, the article's own og:image (the first one, trimmed) stands in. The web
    // view cannot fetch pictures here (only the native client reaches the fake), so the card falls back
    // to the default picture; the loaded page in the session cache shows which address it found.
    const auto pictures = driver.execute(R"JS(
        const cache = JSON.parse(sessionStorage.getItem('kestrova.news.cache.v2') ?? '{}');
        const items = Object.values(cache).flatMap((entry) => entry.payload.items);
        return Object.fromEntries(items.filter((i) => [1026, 1025, 1020].includes(i.id)).map((i) => [i.id, i.imageUrl]));
    )JS");
    EXPECT_EQ(pictures.value("1026", ""), fake_backend::site_base() + "/wp-content/uploads/news/patch-1-2-og.jpg");
    EXPECT_EQ(pictures.value("1025", ""), fake_backend::site_base() + "/wp-content/uploads/news/week-25-768x432.jpg");
    EXPECT_EQ(pictures.value("1020", "missing"), "") << "an article page without og:image gives no picture";

    // Pages remain: the grid ends in "Load more" until scrolling reaches the end.
    driver.wait_for("document.querySelector('[data-testid=news-sentinel] button')", kUserWait);
    const int shown = card_count(driver);
    EXPECT_TRUE(shown == 12 || shown == 24) << shown;
    EXPECT_FALSE(shows_text(driver, "You're all caught up."));
    const std::string scroll = R"JS(
        let node = document.getElementById('news-page-root');
        while (node && !(node.scrollHeight > node.clientHeight && /(auto|scroll|overlay)/.test(getComputedStyle(node).overflowY))) node = node.parentElement;
        (node ?? document.scrollingElement).scrollTop = 1e9;
        return true;
    )JS";
    ASSERT_TRUE(eventually([&] {
        driver.execute(scroll);
        return shows_text(driver, "You're all caught up.");
    }, 30s)) << "still " << card_count(driver) << " cards";
    EXPECT_EQ(card_count(driver), 25);
    EXPECT_FALSE(shows_text(driver, "Uncategorized draft note"));
    keep_screen("news_end");

    // Each page was asked for once, twelve at a time, without the uncategorized posts.
    std::vector<std::string> pages;
    for (const auto& request : backend.requests("GET", "/wp-json/wp/v2/posts")) {
        pages.push_back(request.param("page"));
        EXPECT_EQ(request.param("per_page"), "12");
        EXPECT_EQ(request.param("categories_exclude"), "1");
        EXPECT_EQ(request.param("_embed"), "wp:featuredmedia");
    }
    EXPECT_EQ(pages, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(backend.requests("GET", "/wp-json/wp/v2/categories").size(), 1u);
    const auto articles = backend.requests("GET", "/news/patch-1-2/");
    ASSERT_EQ(articles.size(), 1u) << "the picture fallback is read once";
    EXPECT_NE(articles[0].header("accept").find("text/html"), std::string::npos) << articles[0].header("accept");

    // Leaving and coming back answers from the cache.
    open_nav(driver, "Servers");
    driver.wait_for("location.hash === '#/servers'", kUserWait);
    go_to(driver, "#/news");
    driver.wait_for("document.querySelector('[data-testid=news-page] article')", kUserWait);
    EXPECT_EQ(backend.requests("GET", "/wp-json/wp/v2/posts").size(), 3u);
}

}  // namespace
}  // namespace kestrova::e2e
