// The addons page in the real program against the fake backend, as a guest with generated game
// folders: installing from Browse, updating from My Addons, deleting with undo, a corrupt update,
// the Browse views, addon folders and sharing an export code between two servers.
#include <gtest/gtest.h>

#include "addon_flow_helpers.hpp"
#include "backend_data.hpp"
#include "core/base64.hpp"

namespace kestrova::e2e {
namespace {

namespace fs = std::filesystem;
using fake_backend::FakeBackend;
using fake_backend::RecordedRequest;

// The id strings are repeated as literals further down: "northrend-1" is part of the grouping file
// name addon-grouping-wotlk-northrend-1.json. Changing an id here means changing those paths as
// well.
const GameServer kNorthrend{"northrend-1", "Northrend", {}};
const GameServer kOutland{"outland-2", "Outland", {}};

// The program as a guest with one game folder per server; `prepare` places addons before the start.
AppSession::Options guest_with_servers(const FakeBackend& backend, std::vector<GameServer> servers,
                                       std::function<void(const fs::path& home)> prepare = {}) {
    // The e2e:: prefix picks the helper declared directly in that namespace. This function has the
    // same name but sits in the unnamed namespace and takes the backend first, which with_backend
    // turns into session options.
    return e2e::guest_with_servers(with_backend(backend), std::move(servers), std::move(prepare));
}

// The tracking file lies inside the addon's main folder and repeats its name, so main "LootLedger"
// reads LootLedger/LootLedger.kestrova under AddOns. An addon with several folders is looked up by
// the main one.
std::string tracking_file(const fs::path& game, const std::string& main) {
    return testing::read_file(addons_dir(game) / main / (main + ".kestrova"));
}

// Returns the text between the version tag and the end of its line, or an empty string when the
// tag is absent, so a comparison with an expected version then fails instead of throwing.
std::string toc_version(const fs::path& toc) {
    const auto text = testing::read_file(toc);
    const auto at = text.find("## Version: ");
    // The tag is 12 characters long. For "## Version: 0.9.1" at position 0 with the newline at 17,
    // the length is 17 - 0 - 12 = 5, which gives "0.9.1". Without a newline, find returns npos,
    // the length becomes huge and substr stops at the end of the text.
    return at == std::string::npos ? std::string() : text.substr(at + 12, text.find('\n', at) - at - 12);
}

bool has_line(const std::string& text, const std::string& line) {
    // Putting newlines around both texts makes this a whole-line match that also works for the
    // first and last line. "ID: 10" is not found in a file that says "ID: 102", which a bare find
    // would accept.
    return ("\n" + text + "\n").find("\n" + line + "\n") != std::string::npos;
}

// Waits up to 20 s for a matching request, because the program may send its counter call after the
// page has reported success. An empty result means that none arrived in time, so callers test it
// before they read it.
std::optional<RecordedRequest> counter_call(const FakeBackend& backend, const std::string& action, long long id) {
    return backend.wait_for_request(
        [&](const RecordedRequest& r) {
            // Other requests are turned away by method and path before their bodies are parsed as
            // a form.
            if (r.method != "POST" || r.path != "/wp-admin/admin-ajax.php") return false;
            const auto form = form_of(r);
            // Each count() stands before its at(), since at() throws on a missing key and other
            // calls to the same path may lack these fields. The id is compared as text because
            // form values are strings.
            return form.count("action") && form.at("action") == action && form.count("addon_id") &&
                   form.at("addon_id") == std::to_string(id);
        },
        20s);
}

// One session runs through all the steps and later ones rely on earlier ones: the Loot Ledger
// install is what makes the simple view show "Installed" and what gives My Addons its single row
// at the end.
TEST(AddonsFlow, InstallFromBrowseSearchAndTheBrowseViews) {
    FakeBackend backend(backend_options());
    AppSession app(guest_with_servers(backend, {kNorthrend}));
    app.wait_for_version();
    auto& driver = app.driver();
    const auto game = game_of(app.home(), kNorthrend);
    open_server(driver, kNorthrend.id);
    // The game has to start without addons, so that the exact folder list checked after the
    // install shows just what the install brought.
    expect_text(driver, "No addons found", 20s);
    keep_screen("addons_my_addons_empty");

    open_tab(driver, "Browse Addons");
    // Waiting for all four cards means the unfiltered list is loaded before anything is typed, so
    // the later drop to one card is the effect of the search.
    driver.wait_for("document.querySelectorAll('.addon-list .addon-card').length === 4", kUserWait);
    keep_screen("addons_browse_default");

    // The search asks the site's nested search for the expansion and shows only the match.
    fill(driver, ".browse-search", "ledger");
    // The card count alone could not tell a search on the site from a filter inside the page, so
    // the request itself is checked. The search names the post type "addon-wotlk", while the
    // download counter below uses "wotlk-addons"; the two spellings are not interchangeable.
    EXPECT_TRUE(backend.wait_for_request(
        [](const RecordedRequest& r) {
            return r.path == "/wp-json/wp/v2/addons/search-nested" && r.param("search") == "ledger" &&
                   r.param("post_type") == "addon-wotlk";
        },
        10s))
        << "no nested search for the text";
    // The count falls from 4 to 1 when the answer is drawn. Waiting for it keeps the Install click
    // below from landing on a list that is about to be replaced.
    driver.wait_for("document.querySelectorAll('.addon-list .addon-card').length === 1", kUserWait);
    expect_text(driver, "Loot Ledger");
    keep_screen("addons_browse_search");

    // Install: both folders of the multi-folder addon, its tracking file and its .toc version.
    click_in_item(driver, ".addon-card", "Loot Ledger", "Install");
    expect_text(driver, "Your addon was installed!", 30s);
    keep_screen("addons_browse_installed");
    // The comparison covers the whole list in order, so an extra wrapper folder or a stray file in
    // AddOns fails it just as a missing folder does.
    EXPECT_EQ(entries(addons_dir(game)), (std::vector<std::string>{"LootLedger", "LootLedger_Options"}))
        << "only the listed folders, nothing of the archive's wrapping";
    EXPECT_EQ(toc_version(addons_dir(game) / "LootLedger" / "LootLedger.toc"), "0.9.1");
    EXPECT_TRUE(fs::exists(addons_dir(game) / "LootLedger_Options" / "Options.lua"));
    const auto tracking = tracking_file(game, "LootLedger");
    // Every entry must match a complete line. "Folders" has to name both folders, since this one
    // file in the main folder also speaks for LootLedger_Options.
    for (const auto* line : {"ID: 102", "Folders: LootLedger,LootLedger_Options", "Filename: LootLedger.zip",
                             "WordPressVersion: 0.9.1", "BackendVersion: 0.9.1"}) {
        EXPECT_TRUE(has_line(tracking, line)) << line << " missing in:\n" << tracking;
    }
    const auto counted = counter_call(backend, "increment_addon_download", 102);
    // This has to be an ASSERT, because the next two checks dereference the optional.
    ASSERT_TRUE(counted) << "the download counter was not called";
    EXPECT_EQ(form_of(*counted).at("post_type"), "wotlk-addons");
    EXPECT_NE(counted->header("content-type").find("application/x-www-form-urlencoded"), std::string::npos);
    // The listing is kept in a variable because none_of needs begin and end of the same vector;
    // two separate calls to entries would give iterators of two different ones.
    const auto data_files = entries(app.data_dir());
    EXPECT_TRUE(std::none_of(data_files.begin(), data_files.end(), [](const std::string& n) { return n.ends_with(".zip"); }))
        << "the downloaded archive was left in the data folder";
    // The button may change after the success message, so it is polled. If the card is not in the
    // list, the ?. yields undefined, which does not equal 'Installed', and the wait goes on.
    driver.wait_for(R"JS([...document.querySelectorAll('.addon-card')]
        .find((c) => c.querySelector('.addon-title').textContent.trim() === 'Loot Ledger')
        ?.querySelector('.addon-install-button').textContent.trim() === 'Installed')JS",
                    kUserWait);

    // Details of a card.
    fill(driver, ".browse-search", "");
    // Quest Tracker does not match "ledger", so the search must be cleared and all four cards must
    // be back before its card can be clicked.
    driver.wait_for("document.querySelectorAll('.addon-list .addon-card').length === 4", kUserWait);
    // The click goes to the card itself and not to a button in it, since that is what opens the
    // details.
    driver.execute(R"JS(
        [...document.querySelectorAll('.addon-card')]
            .find((c) => c.querySelector('.addon-title').textContent.trim() === 'Quest Tracker').click();
        return true;
    )JS");
    driver.wait_for("document.querySelector('[role=dialog]')?.innerText.includes('Keeps your quests in one list.')", kUserWait);
    keep_screen("addons_details_dialog");
    // The key event is sent to the document, and the dialog must be gone before the toolbar is
    // used again, so the next line waits for that.
    driver.execute("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return true;");
    driver.wait_for("!document.querySelector('[role=dialog]')", kUserWait);

    // The grid and simple views list the same four addons.
    click_text(driver, "Grid", ".browse-toolbar button");
    driver.wait_for("document.querySelectorAll('.addon-grid .addon-card-grid').length === 4", kUserWait);
    keep_screen("addons_browse_grid");
    click_text(driver, "Simple", ".browse-toolbar button");
    driver.wait_for("document.querySelectorAll('table.addon-table tr.addon-row-simple').length === 4", kUserWait);
    // The install was made from the list view. Reading the button in the table shows that the
    // installed state carries over to a view that was not on screen at the time.
    EXPECT_EQ(driver.execute(R"JS(
        return [...document.querySelectorAll('tr.addon-row-simple')]
            .find((r) => r.textContent.includes('Loot Ledger')).querySelector('button').textContent.trim();
    )JS"),
              "Installed");
    keep_screen("addons_browse_simple");

    open_tab(driver, "Discover");
    expect_text(driver, "Latest Addons", 10s);
    expect_text(driver, "Quest Tracker", 10s);
    keep_screen("addons_discover");

    open_tab(driver, "My Addons");
    // Two folders were installed but one row is expected: LootLedger_Options belongs to the addon
    // whose tracking file lists it and gets no row of its own.
    driver.wait_for("document.querySelectorAll('tr.my-addon-row').length === 1", kUserWait);
    EXPECT_EQ(row_status(driver, "Loot Ledger"), "Updated");
}

// Browse keeps a search typed while the tab is still loading, and a View All from Discover applies once:
// the filters chosen afterwards survive a visit to another tab.
TEST(AddonsFlow, BrowseKeepsAnEarlySearchAndTheStateLeftAfterViewAll) {
    FakeBackend backend(backend_options());
    AppSession app(guest_with_servers(backend, {kNorthrend}));
    app.wait_for_version();
    auto& driver = app.driver();
    open_server(driver, kNorthrend.id);
    expect_text(driver, "No addons found", 20s);
    backend.clear_requests();

    open_tab(driver, "Browse Addons");
    // The wait is for the search box alone and not for any cards, so that the text is typed while
    // the list may still be loading.
    driver.wait_for("document.querySelector('.browse-search')", kUserWait);
    // The state kept after View All is what this flow checks.
    ASSERT_TRUE(search_browse_for_one(driver, "ledger", 30s));
    // The category and server lookups must have gone out before the result is judged. Otherwise
    // the check could pass too soon, before a redraw that follows them had a chance to drop the
    // search. The records were cleared before the tab was opened, so earlier requests cannot
    // satisfy these waits.
    ASSERT_TRUE(backend.wait_for_request([](const RecordedRequest& r) { return r.path == "/wp-json/wp/v2/wotlk-addon-categories"; }, 10s));
    ASSERT_TRUE(backend.wait_for_request([](const RecordedRequest& r) { return r.path == "/wp-json/wp/v2/server"; }, 10s));
    expect_text(driver, "Loot Ledger");
    // The box and the list are checked separately, because the box could keep its text while the
    // list below went back to all four addons.
    EXPECT_EQ(driver.execute("return document.querySelector('.browse-search').value;"), "ledger");
    EXPECT_EQ(count_of(driver, ".addon-list .addon-card"), 1) << "the search was dropped: " << page_text(driver);
    EXPECT_TRUE(shows_text(driver, "3.3.5")) << "the card shows the game version of its post type";

    // View All of the latest addons: Browse sorted by date, the search cleared.
    open_tab(driver, "Discover");
    expect_text(driver, "Latest Addons", 10s);
    // The section selector ties the click to the latest addons. The sort order expected further
    // down, "Recently Added", follows from that section.
    click_text(driver, "View All", ".discover-section[data-section=latest] button");
    // While the search box is not yet on the page, ?.value gives undefined and not '', so the wait
    // cannot pass before Browse is drawn.
    driver.wait_for("document.querySelector('.browse-search')?.value === '' && "
                    "document.querySelectorAll('.addon-list .addon-card').length === 4", kUserWait);

    click_text(driver, "Filters", ".browse-toolbar button");
    driver.wait_for("document.querySelectorAll('.browse-filters .browse-category').length === 4", kUserWait);
    EXPECT_EQ(count_of(driver, ".browse-filters .kestrova-select"), 2) << "sort and server filters are the app's select";
    EXPECT_EQ(count_of(driver, ".browse-filters select"), 0);
    // The label is read afresh on each call, once after View All and once after the tab change. It
    // yields an empty string while the select is not on the page, so the filter panel has to be
    // open when this is called.
    auto sort_label = [&] {
        return driver.execute("return document.querySelector('.browse-sort-select .kestrova-select__single-value')?.textContent ?? '';")
            .get<std::string>();
    };
    EXPECT_EQ(sort_label(), "Recently Added");
    click_text(driver, "Raids", ".browse-category");
    // The pill shows that the filter was taken over, and the next wait, from 4 cards to 2, shows
    // that the list follows it. Both are needed before leaving the tab, or there would be no
    // settled state to come back to.
    driver.wait_for("[...document.querySelectorAll('.browse-pill')].some((p) => p.textContent.includes('Raids'))", kUserWait);
    driver.wait_for("document.querySelectorAll('.addon-list .addon-card').length === 2", kUserWait);
    keep_screen("addons_browse_filters_1920");
    driver.set_window_size(1280, 720);
    // The new size may reach the page after the call returns, and the check below measures
    // laid-out heights, so the width is awaited first.
    driver.wait_for("window.innerWidth <= 1280", kUserWait);
    // No toolbar control grows to a second line of text.
    EXPECT_EQ(driver.execute(R"JS(
        return [...document.querySelectorAll('.browse-toolbar .btn, .browse-toolbar .form-check-label')]
            .filter((b) => b.offsetHeight > 40 || b.getClientRects().length > 1).map((b) => b.textContent.trim());
    )JS"),
              Json::array());
    keep_screen("addons_browse_filters_1280");

    open_tab(driver, "My Addons");
    open_tab(driver, "Browse Addons");
    // A second application of View All would clear the Raids filter and bring back four cards. The
    // pill and the count of 2 together rule that out.
    driver.wait_for("[...document.querySelectorAll('.browse-pill')].some((p) => p.textContent.includes('Raids'))", kUserWait);
    EXPECT_EQ(count_of(driver, ".addon-list .addon-card"), 2) << page_text(driver);
    // The sort select is on the page only while the filter panel is open, and the panel is closed
    // after the tab change. It is opened again here, since sort_label() would otherwise return an
    // empty string.
    ASSERT_TRUE(click(driver, ".browse-toolbar button[aria-expanded]"));
    driver.wait_for("document.querySelector('.browse-sort-select')", kUserWait);
    EXPECT_EQ(sort_label(), "Recently Added") << "the View All was applied again on return";
    keep_screen("addons_browse_1280");
    open_tab(driver, "Discover");
    expect_text(driver, "Popular Addons", 10s);
    keep_screen("addons_discover_1280");
    // The window goes back to the larger size so that the last picture matches its name.
    driver.set_window_size(1920, 1080);
    open_tab(driver, "Browse Addons");
    keep_screen("addons_browse_1920");
}

// The steps build on one state: two addons, one of them outdated, then an update, a delete that is
// undone and a delete that is left to expire. The row count therefore goes from 2 to 1 over the
// whole test.
TEST(AddonsFlow, UpdateAllThenDeleteWithUndoAndLetTheUndoExpire) {
    FakeBackend backend(backend_options());
    AppSession app(guest_with_servers(backend, {kNorthrend}, [](const fs::path& home) {
        const auto game = game_of(home, kNorthrend);
        // Quest Tracker is placed at the version the catalogue offers. It needs no update, which
        // is why the toolbar button further down counts 1 and not 2.
        place_installed_addon(game, "QuestTracker", 101, {"QuestTracker"}, "QuestTracker.zip", "1.2.0");
        // Bag Sorter 2.0.0 as an earlier install left it; the catalogue offers 2.1.0.
        testing::write_file(addons_dir(game) / "BagSorter" / "BagSorter.toc",
                            "## Interface: 30300\n## Title: Bag Sorter\n## Version: 2.0.0\nBagSorter.lua\n");
        testing::write_file(addons_dir(game) / "BagSorter" / "BagSorter.lua", "BagSorter = { release = \"2.0.0\" }\n");
        testing::write_file(addons_dir(game) / "BagSorter_Config" / "BagSorter_Config.toc",
                            "## Interface: 30300\n## Title: Bag Sorter Config\n## Version: 2.0.0\nConfig.lua\n");
        // The second folder gets recognisable old content too, so the test can tell whether the
        // update replaced both folders or just the main one.
        testing::write_file(addons_dir(game) / "BagSorter_Config" / "Config.lua", "old = true\n");
        // Folders lists both names under id 103, although BagSorter_Config has no tracking file
        // itself. The update learns from this line which folders belong together.
        testing::write_file(addons_dir(game) / "BagSorter" / "BagSorter.kestrova",
                            "ID: 103\nFolders: BagSorter,BagSorter_Config\nFilename: BagSorter-2.0.0.zip\n"
                            "WordPressVersion: 2.0.0\nBackendVersion: 2.0.0\nUpdatedAt: 2025-01-01T00:00:00.000Z");
    }));
    app.wait_for_version();
    auto& driver = app.driver();
    const auto game = game_of(app.home(), kNorthrend);
    open_server(driver, kNorthrend.id);
    driver.wait_for("document.querySelectorAll('tr.my-addon-row').length === 2", kUserWait);
    // A row can be listed before its status has settled, so the status is polled; reading it once
    // right after the row appears could catch an earlier value.
    EXPECT_TRUE(eventually([&] { return row_status(driver, "Bag Sorter") == "Update"; }, kUserWait)) << row_status(driver, "Bag Sorter");
    EXPECT_EQ(row_status(driver, "Quest Tracker"), "Updated");
    keep_screen("addons_my_addons_update_needed");

    // The number in the label is part of the check: one of the two addons is outdated, so any
    // other count leaves the click without a target.
    click_text(driver, "Update All (1)", ".my-addons-toolbar button", 10s);
    expect_text(driver, "All addons updated successfully.", 30s);
    EXPECT_EQ(toc_version(addons_dir(game) / "BagSorter" / "BagSorter.toc"), "2.1.0");
    EXPECT_EQ(testing::read_file(addons_dir(game) / "BagSorter" / "BagSorter.lua"), "BagSorter = { release = \"2.1.0\" }\n")
        << "the files of the new archive replace the old ones";
    EXPECT_EQ(testing::read_file(addons_dir(game) / "BagSorter_Config" / "Config.lua"),
              "BagSorterConfig = { release = \"2.1.0\" }\n");
    const auto tracking = tracking_file(game, "BagSorter");
    // The tracking file has to move on together with the folders. The row's status is expected to
    // turn to "Updated" below, and both the version and the archive name recorded here must be
    // those of the new release.
    EXPECT_TRUE(has_line(tracking, "WordPressVersion: 2.1.0")) << tracking;
    EXPECT_TRUE(has_line(tracking, "Filename: BagSorter-2.1.0.zip")) << tracking;
    EXPECT_TRUE(eventually([&] { return row_status(driver, "Bag Sorter") == "Updated"; }, kUserWait)) << row_status(driver, "Bag Sorter");
    keep_screen("addons_my_addons_updated");

    // Delete, then Undo: the folder comes back as it was.
    const auto undo_dir = game / "Interface" / ".kestrova-undo";
    const auto before = snapshot(addons_dir(game) / "QuestTracker");
    // Without this guard two empty snapshots would compare equal after the Undo, and the check
    // would pass although nothing was restored.
    ASSERT_FALSE(before.empty());
    click_in_item(driver, "tr.my-addon-row", "Quest Tracker", "Delete");
    expect_text(driver, "\"Quest Tracker\" and related folders deleted successfully.");
    EXPECT_FALSE(fs::exists(addons_dir(game) / "QuestTracker"));
    // A delete moves the folders into one batch folder below .kestrova-undo, which lies under
    // Interface and not inside AddOns. One entry here stands for one delete, however many folders
    // the addon has.
    EXPECT_EQ(entries(undo_dir).size(), 1u) << "one undo batch while the toast shows";
    keep_screen("addons_delete_undo_toast");
    // The click has to come while the toast is still up, so nothing slow may be added between the
    // delete and this line.
    click_text(driver, "Undo");
    expect_text(driver, "\"Quest Tracker\" was restored.");
    // The snapshot from before the delete must match in full; a folder that merely exists again
    // would not be enough.
    EXPECT_EQ(snapshot(addons_dir(game) / "QuestTracker"), before);
    driver.wait_for("[...document.querySelectorAll('tr.my-addon-row .addon-title')].some((t) => t.textContent.trim() === 'Quest Tracker')", kUserWait);

    // Delete again and let the toast run out (the product's own 10 s): the batch is purged.
    backend.clear_requests();
    click_in_item(driver, "tr.my-addon-row", "Quest Tracker", "Delete");
    // The batch must be seen first. An empty undo folder is what the next check waits for, and it
    // would also be found if the delete had staged nothing at all.
    ASSERT_TRUE(eventually([&] { return !fs::exists(addons_dir(game) / "QuestTracker") && entries(undo_dir).size() == 1; }, kUserWait))
        << "the second delete staged nothing: " << page_text(driver);
    // This wait spans the toast's full lifetime, so kUserWait has to stay longer than those 10 s;
    // a shorter limit would fail here although the purge works.
    EXPECT_TRUE(eventually([&] { return entries(undo_dir).empty(); }, kUserWait)) << "undo batch left after the toast expired";
    EXPECT_FALSE(fs::exists(addons_dir(game) / "QuestTracker"));
    EXPECT_TRUE(fs::exists(addons_dir(game) / "BagSorter" / "BagSorter.toc")) << "another addon was touched";
    // The records were cleared just before the second delete, so the counted uninstall belongs to
    // the purge and cannot come from the first delete, which was undone.
    EXPECT_TRUE(counter_call(backend, "increment_addon_uninstall", 101)) << "no uninstall count after the purge";
    EXPECT_TRUE(eventually([&] { return count_of(driver, "tr.my-addon-row") == 1; }, kUserWait));
}

// A game whose AddOns is a link the user made to a folder outside the game (one AddOns shared by
// several clients): the page scans it, installs into it and deletes from it, and the link stays.
TEST(AddonsFlow, AGameWithALinkedAddOnsFolderScansInstallsAndDeletes) {
    FakeBackend backend(backend_options());
    AppSession app(guest_with_servers(backend, {kNorthrend}, [](const fs::path& home) {
        const auto game = game_of(home, kNorthrend);
        fs::create_directories(home / "SharedAddOns");
        // A link cannot be created where a folder already exists, so AddOns is removed first;
        // remove_all also accepts a path that is not there. The target is created before the link,
        // so the link does not dangle.
        fs::remove_all(addons_dir(game));
        fs::create_directory_symlink(home / "SharedAddOns", addons_dir(game));
        // The addon is written through the link, so its files really lie in SharedAddOns. This
        // must come after the link is made, or remove_all would delete them.
        place_installed_addon(game, "QuestTracker", 101, {"QuestTracker"}, "QuestTracker.zip", "1.2.0");
    }));
    app.wait_for_version();
    auto& driver = app.driver();
    const auto game = game_of(app.home(), kNorthrend);
    const auto shared = app.home() / "SharedAddOns";
    open_server(driver, kNorthrend.id);
    driver.wait_for("document.querySelectorAll('tr.my-addon-row').length === 1", kUserWait);
    EXPECT_EQ(row_status(driver, "Quest Tracker"), "Updated") << page_text(driver);

    open_tab(driver, "Browse Addons");
    ASSERT_TRUE(search_browse_for_one(driver, "ledger", 30s)) << page_text(driver);
    click_in_item(driver, ".addon-card", "Loot Ledger", "Install");
    expect_text(driver, "Your addon was installed!", 30s);
    // The check goes to the shared folder and not through the game's path. If the install had put
    // a real folder in place of the link, the file would be missing here.
    EXPECT_TRUE(fs::is_regular_file(shared / "LootLedger" / "LootLedger.toc"));
    EXPECT_TRUE(has_line(testing::read_file(shared / "LootLedger" / "LootLedger.kestrova"), "ID: 102"));

    open_tab(driver, "My Addons");
    driver.wait_for("document.querySelectorAll('tr.my-addon-row').length === 2", kUserWait);
    click_in_item(driver, "tr.my-addon-row", "Quest Tracker", "Delete");
    expect_text(driver, "\"Quest Tracker\" and related folders deleted successfully.");
    keep_screen("addons_linked_addons_folder");
    EXPECT_FALSE(fs::exists(shared / "QuestTracker"));
    // Loot Ledger lies in the same shared folder, so its presence shows that the delete took just
    // the chosen addon and did not empty the link's target.
    EXPECT_TRUE(fs::exists(shared / "LootLedger"));
    // is_symlink looks at the entry itself and does not follow it, so it tells the link from a
    // real folder with the same content. exists() would be true for both.
    EXPECT_TRUE(fs::is_symlink(addons_dir(game))) << "the user's link was replaced";
}

// The row's Update and "Update All" reach the archive by two roads; neither may leave the
// installed addon changed when the new archive is no ZIP archive.
TEST(AddonsFlow, ACorruptUpdateLeavesTheInstalledVersionInPlace) {
    FakeBackend backend(backend_options());
    // The release is published and its archive spoiled before the program starts, so the first
    // scan already sees 3.1.0 against the installed 3.0.0 and offers the update.
    ASSERT_TRUE(backend.publish_addon_release("wotlk-addons", 104, "3.1.0", "RaidTimers-3.1.0.zip"));
    backend.serve_corrupt_archive("RaidTimers-3.1.0.zip");
    AppSession app(guest_with_servers(backend, {kNorthrend}, [](const fs::path& home) {
        const auto game = game_of(home, kNorthrend);
        place_installed_addon(game, "RaidTimers", 104, {"RaidTimers"}, "RaidTimers.zip", "3.0.0");
    }));
    app.wait_for_version();
    auto& driver = app.driver();
    const auto game = game_of(app.home(), kNorthrend);
    // The snapshot covers the whole AddOns folder and not just RaidTimers, so leftovers of a
    // failed install next to the addon would show up as well. It is taken before the page is
    // opened.
    const auto before = snapshot(addons_dir(game));
    open_server(driver, kNorthrend.id);
    driver.wait_for("document.querySelectorAll('tr.my-addon-row').length === 1", kUserWait);
    EXPECT_TRUE(eventually([&] { return row_status(driver, "Raid Timers") == "Update"; }, kUserWait));

    click_in_item(driver, "tr.my-addon-row", "Raid Timers", "Update");
    expect_text(driver, "The addon couldn't be installed:", 30s);
    keep_screen("addons_corrupt_update_error");
    // The archive must have been requested. This shows that the error arose after the download was
    // tried, and not from a step that stopped before it reached the broken file.
    ASSERT_TRUE(backend.requests("GET", "/wp-content/uploads/addons/RaidTimers-3.1.0.zip").size() >= 1);
    EXPECT_EQ(snapshot(addons_dir(game)), before) << "the row's update changed the installed addon";
    EXPECT_EQ(entries(addons_dir(game)), (std::vector<std::string>{"RaidTimers"}));

    // The row has to offer the update again before Update All is tried, since the button's count
    // of 1 depends on it.
    EXPECT_TRUE(eventually([&] { return row_status(driver, "Raid Timers") == "Update"; }, kUserWait)) << row_status(driver, "Raid Timers");
    click_text(driver, "Update All (1)", ".my-addons-toolbar button", 20s);
    // The row's update already accounts for one request, so a count of at least 2 proves that
    // Update All fetched the archive itself and did not fail for another reason first.
    EXPECT_TRUE(eventually([&] { return backend.requests("GET", "/wp-content/uploads/addons/RaidTimers-3.1.0.zip").size() >= 2; }, kUserWait));
    expect_text(driver, "Failed to update all addons.", 30s);
    EXPECT_FALSE(shows_text(driver, "All addons updated successfully.")) << "a failed update reported as success";
    keep_screen("addons_corrupt_update_all_error");
    // The button is enabled again when the run is over. The folders are compared after that, so a
    // late write by a run still in progress cannot be missed.
    driver.wait_for("document.querySelector('.update-all-button') && !document.querySelector('.update-all-button').disabled", 30s);
    EXPECT_EQ(snapshot(addons_dir(game)), before) << "Update All changed the installed addon";
    EXPECT_TRUE(eventually([&] { return row_status(driver, "Raid Timers") == "Update"; }, kUserWait))
        << "after a failed update the row must still offer it: " << row_status(driver, "Raid Timers");
}

// A folder that two catalogue addons claim: the scan asks which one it is, and the chosen one
// replaces the folders of both while the user's other addons stay.
TEST(AddonsFlow, TheAddonChosenForAFolderReplacesItsFolders) {
    FakeBackend backend(backend_options());
    // Id 105 claims LootLedger, which id 102 claims too, and adds LootLedger_Lite. The shared
    // folder name is what makes the scan find two candidates for one folder.
    ASSERT_TRUE(backend.add_catalogue_addon("wotlk-addons", 105, "Ledger Lite", {"LootLedger", "LootLedger_Lite"}, "LootLedger.zip"));
    AppSession app(guest_with_servers(backend, {kNorthrend}, [](const fs::path& home) {
        const auto addons = addons_dir(game_of(home, kNorthrend));
        // Neither folder gets a .kestrova file, so nothing on disk says which catalogue addon it
        // came from and the page has to ask.
        testing::write_file(addons / "LootLedger" / "LootLedger.toc", "## Title: my own copy\n");
        testing::write_file(addons / "LootLedger_Lite" / "LootLedger_Lite.toc", "## Title: lite\n");
        // Quest Tracker has its tracking file and takes no part in the choice. It is there to show
        // that the replacement leaves unrelated folders alone.
        place_installed_addon(game_of(home, kNorthrend), "QuestTracker", 101, {"QuestTracker"}, "QuestTracker.zip", "1.0.0");
    }));
    app.wait_for_version();
    auto& driver = app.driver();
    const auto game = game_of(app.home(), kNorthrend);
    const auto quest_before = snapshot(addons_dir(game) / "QuestTracker");
    open_server(driver, kNorthrend.id);
    expect_text(driver, "Confirmation Needed", 30s);
    driver.wait_for("document.querySelectorAll('.addon-selection-candidate').length === 2", kUserWait);
    // execute_async ends when the script calls the callback passed as its last argument. Two
    // animation frames and 150 ms let the dialog settle before the picture is taken; no check
    // depends on this delay.
    driver.execute_async("const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 150)));");
    keep_screen("addons_selection_dialog");

    click_in_item(driver, ".addon-selection-candidate", "Loot Ledger", "Install");
    expect_text(driver, "\"Loot Ledger\" installed successfully.", 30s);
    // LootLedger_Lite must be gone even though the chosen addon 102 does not list it: it belongs
    // to the rejected candidate 105. LootLedger_Options is new, and QuestTracker stays, which
    // gives these three names.
    EXPECT_EQ(entries(addons_dir(game)), (std::vector<std::string>{"LootLedger", "LootLedger_Options", "QuestTracker"}));
    EXPECT_EQ(snapshot(addons_dir(game) / "QuestTracker"), quest_before);
    EXPECT_EQ(testing::read_file(addons_dir(game) / "LootLedger" / "LootLedger.toc").find("my own copy"), std::string::npos);
    EXPECT_TRUE(has_line(tracking_file(game, "LootLedger"), "ID: 102")) << tracking_file(game, "LootLedger");
    const auto data_files = entries(app.data_dir());
    EXPECT_TRUE(std::none_of(data_files.begin(), data_files.end(), [](const std::string& n) { return n.ends_with(".zip"); }))
        << "the downloaded archive was left in the data folder";
    driver.wait_for("document.querySelectorAll('tr.my-addon-row').length === 2", kUserWait);
}

// The chosen candidate's archive wraps its addon in a versioned folder (Bags-2.0/Bags.toc): it is
// placed as the Bags the game loads, the user's copy is replaced only then, and the page rescans
// in place instead of reloading.
TEST(AddonsFlow, AChosenCandidateInAVersionedWrapperFolderEndsAsALoadableAddon) {
    FakeBackend backend(backend_options());
    // Both candidates name the same archive, and both claim Bags. They differ in id, title and
    // folder list, so the tracking lines checked below show which of the two was installed.
    ASSERT_TRUE(backend.add_catalogue_addon("wotlk-addons", 201, "Bags Plus", {"Bags"}, "Bags-2.0.zip"));
    ASSERT_TRUE(backend.add_catalogue_addon("wotlk-addons", 202, "Bags Classic", {"Bags", "Bags_Config"}, "Bags-2.0.zip"));
    AppSession app(guest_with_servers(backend, {kNorthrend}, [](const fs::path& home) {
        const auto addons = addons_dir(game_of(home, kNorthrend));
        testing::write_file(addons / "Bags" / "Bags.toc", "## Title: my own copy\n");
        // The user's file has content that the archive's Bags.lua does not have, so the later
        // comparison can tell a replaced file from one left in place.
        testing::write_file(addons / "Bags" / "Bags.lua", "-- mine\n");
    }));
    app.wait_for_version();
    auto& driver = app.driver();
    const auto game = game_of(app.home(), kNorthrend);
    open_server(driver, kNorthrend.id);
    expect_text(driver, "Confirmation Needed", 30s);
    driver.wait_for("document.querySelectorAll('.addon-selection-candidate').length === 2", 10s);
    // Gone if the page reloads.
    driver.execute("window.__kestrovaSamePage = true;");

    click_in_item(driver, ".addon-selection-candidate", "Bags Plus", "Install");
    expect_text(driver, "\"Bags Plus\" installed successfully.", 30s);
    EXPECT_EQ(entries(addons_dir(game)), (std::vector<std::string>{"Bags"})) << "the wrapper folder was left as it came";
    EXPECT_NE(testing::read_file(addons_dir(game) / "Bags" / "Bags.toc").find("## Title: Bags Plus"), std::string::npos);
    EXPECT_EQ(testing::read_file(addons_dir(game) / "Bags" / "Bags.lua"), "-- Bags Plus 2.0\n");
    const auto tracking = tracking_file(game, "Bags");
    EXPECT_TRUE(has_line(tracking, "ID: 201")) << tracking;
    // The line must name the folder as it was placed. As has_line matches whole lines, "Folders:
    // Bags-2.0" would not pass here.
    EXPECT_TRUE(has_line(tracking, "Folders: Bags")) << tracking;

    // Both conditions must hold at once: the rescan has listed the installed addon, and the
    // question about the folder has gone and is not asked again.
    driver.wait_for("document.querySelectorAll('tr.my-addon-row').length === 1 && !document.querySelector('.modal .addon-selection-candidate')", 20s);
    // Any status will do; the point is that the row gets one from a scan that ran in the same
    // page.
    EXPECT_TRUE(eventually([&] { return row_status(driver, "Bags Plus") != ""; }, 10s));
    // A property set on window is lost when the page loads anew. The === true turns a missing
    // property into false, so the comparison gets a boolean in both cases.
    EXPECT_EQ(driver.execute("return window.__kestrovaSamePage === true;"), true) << "the page was reloaded";
    driver.execute_async("const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 150)));");
    keep_screen("addons_selection_wrapper_folder");
}

// Both addons start on the first server and the second starts empty. Whatever is found in the
// second server's AddOns at the end must therefore have come from the import.
TEST(AddonsFlow, FoldersAndAnExportCodeImportedOnAnotherServer) {
    FakeBackend backend(backend_options());
    AppSession app(guest_with_servers(backend, {kNorthrend, kOutland}, [](const fs::path& home) {
        const auto game = game_of(home, kNorthrend);
        place_installed_addon(game, "QuestTracker", 101, {"QuestTracker"}, "QuestTracker.zip", "1.2.0");
        place_installed_addon(game, "LootLedger", 102, {"LootLedger", "LootLedger_Options"}, "LootLedger.zip", "0.9.1");
    }));
    app.wait_for_version();
    auto& driver = app.driver();
    open_server(driver, kNorthrend.id);
    driver.wait_for("document.querySelectorAll('tr.my-addon-row').length === 2", kUserWait);

    // A folder, then Loot Ledger moved into it through its row's menu.
    click_text(driver, "Create Folder", ".my-addons-toolbar button");
    fill(driver, "#folder-name", "Raiding");
    // "Raiding" has 7 letters. Waiting for the counter shows that the page has taken in the typed
    // name, so Save does not run on an empty field.
    expect_text(driver, "7/15 characters");
    keep_screen("addons_folder_create_dialog");
    click_text(driver, "Save", "[role=dialog] button");
    expect_text(driver, "Folder created");
    // The file name is built from the expansion and the server id, so each server keeps its own
    // folders.
    const auto grouping = app.data_dir() / "addon-grouping-wotlk-northrend-1.json";
    Json saved;
    // The file may be absent or half written when it is first read. With false as its last
    // argument, parse returns a discarded value instead of throwing, and the loop tries again. The
    // last result stays in saved for the checks that follow.
    ASSERT_TRUE(eventually([&] {
        saved = Json::parse(testing::read_file(grouping), nullptr, false);
        return !saved.is_discarded() && saved.value("folders", Json::array()).size() == 1;
    }, kUserWait)) << "no grouping file with the folder";
    // The program makes up the folder's id, so it is read back here for comparison with the
    // addon's folderIds below.
    const auto folder_id = saved["folders"][0].value("id", "");
    EXPECT_EQ(saved["folders"][0]["name"], "Raiding");

    click_in_item(driver, "tr.my-addon-row", "Loot Ledger", "More options");
    click_text(driver, "Add to folder", "[role=menuitem]");
    driver.wait_for("document.querySelector('[role=dialog] input[type=checkbox]')", kUserWait);
    // One folder exists at this point, so the first checkbox in the dialog is the one for Raiding.
    ASSERT_TRUE(click(driver, "[role=dialog] input[type=checkbox]"));
    keep_screen("addons_move_to_folder_dialog");
    click_text(driver, "Move", "[role=dialog] button");
    expect_text(driver, "Addon added to folder");
    // An addon's entry is keyed by its id as text, "102" for Loot Ledger. Its folderIds must equal
    // a list with exactly the new folder's id, so a duplicate would fail too.
    EXPECT_TRUE(eventually([&] {
        saved = Json::parse(testing::read_file(grouping), nullptr, false);
        return !saved.is_discarded() && saved["addons"].value("102", Json::object()).value("folderIds", Json::array()) ==
                                            Json::array({folder_id});
    }, kUserWait)) << saved.dump();
    keep_screen("addons_folder_bar");

    // Export both addons; the code is the base64 of their ids in the order chosen.
    click_text(driver, "Share", ".my-addons-toolbar button");
    click_text(driver, "Export Addons", ".dropdown-item");
    // The order of these two clicks decides the result: Quest Tracker is 101 and Loot Ledger 102,
    // so the decoded code must read [101,102].
    click_text(driver, "Quest Tracker", "[role=dialog] .export-item");
    click_text(driver, "Loot Ledger", "[role=dialog] .export-item");
    click_text(driver, "Export", "[role=dialog] button");
    // An empty value counts as false in the script, so this waits until the field holds a code and
    // not merely until it is shown.
    driver.wait_for("document.querySelector('.export-code')?.value", kUserWait);
    const auto code = driver.execute("return document.querySelector('.export-code').value;").get<std::string>();
    // If the code is not valid base64, value_or makes it an ordinary failed comparison that prints
    // the code, where reading the optional directly could throw.
    EXPECT_EQ(decode_base64_strict(code).value_or(""), "[101,102]") << code;
    keep_screen("addons_export_dialog");
    ASSERT_TRUE(click(driver, "[role=dialog] .btn-close"));
    driver.wait_for("!document.querySelector('[role=dialog]')", kUserWait);

    // The other server imports the code: both addons land in its own AddOns.
    open_server(driver, kOutland.id);
    // The second server must be shown and empty before the import starts, so that the toolbar used
    // next is that server's and not the one left behind.
    expect_text(driver, "No addons found", 20s);
    click_text(driver, "Share", ".my-addons-toolbar button");
    click_text(driver, "Import Addons", ".dropdown-item");
    fill(driver, ".import-code", code);
    click_text(driver, "Import", "[role=dialog] button");
    // The limit is longer than for a single install, because the import brings in two addons one
    // code stands for.
    expect_text(driver, "Import complete.", 60s);
    keep_screen("addons_import_dialog");
    const auto outland = game_of(app.home(), kOutland);
    // Two ids in the code become three folders, since addon 102 consists of LootLedger and
    // LootLedger_Options.
    EXPECT_EQ(entries(addons_dir(outland)), (std::vector<std::string>{"LootLedger", "LootLedger_Options", "QuestTracker"}));
    EXPECT_TRUE(has_line(tracking_file(outland, "QuestTracker"), "ID: 101"));
    EXPECT_TRUE(has_line(tracking_file(outland, "LootLedger"), "ID: 102"));
    EXPECT_EQ(entries(addons_dir(game_of(app.home(), kNorthrend))),
              (std::vector<std::string>{"LootLedger", "LootLedger_Options", "QuestTracker"}))
        << "the first server's addons stay as they were";
}

// The card's bar shows the percent the install reports while it runs, not 0 % through every step.
TEST(AddonsFlow, TheCardShowsTheInstallPercentBeforeItCompletes) {
    FakeBackend backend(backend_options());
    AppSession app(guest_with_servers(backend, {kNorthrend}));
    app.wait_for_version();
    auto& driver = app.driver();
    open_server(driver, kNorthrend.id);
    open_tab(driver, "Browse Addons");
    driver.wait_for("document.querySelectorAll('.addon-list .addon-card').length === 4", kUserWait);
    // Every percent the card shows is recorded as it changes.
    driver.execute(R"JS(
        window.__cardPercents = [];
        const seen = () => document.querySelectorAll('.addon-card .addon-progress-percent')
            .forEach((p) => window.__cardPercents.push(parseInt(p.textContent, 10)));
        window.__percentWatch = new MutationObserver(seen);
        window.__percentWatch.observe(document.body, { subtree: true, childList: true, characterData: true });
        return true;
    )JS");
    // The observer is in place before this click, because the percent may change faster than the
    // driver can poll the page, and the values shown early would be missed.
    click_in_item(driver, ".addon-card", "Loot Ledger", "Install");
    // parseInt gives NaN for text without a number, and NaN > 0 is false, so such text cannot end
    // the wait.
    driver.wait_for("window.__cardPercents.some((p) => p > 0)", 30s);
    keep_screen("addons_card_install_progress");
    expect_text(driver, "Your addon was installed!", 30s);
    // The observer is disconnected in the same script that returns the list, so nothing is added
    // while it is being read.
    const auto percents = driver.execute("window.__percentWatch.disconnect(); return window.__cardPercents;");
    int highest = 0;
    // A NaN in the recorded list becomes null when it is passed on as JSON. It counts as 0 here,
    // where get<int>() would throw.
    for (const auto& p : percents) highest = std::max(highest, p.is_number() ? p.get<int>() : 0);
    EXPECT_GT(highest, 0) << percents.dump();
    EXPECT_LE(highest, 100) << percents.dump();
}

// The fake GitHub's answers for repository kestrova-e2e/{name} with one branch, main, at commit `sha`.
void script_repository(FakeBackend& backend, const std::string& name, const std::string& sha, const std::string& date) {
    const std::string repo_path = "/repos/kestrova-e2e/" + name;
    // Three answers describe the repository: its default branch, its list of branches and the
    // newest commit of main. All three name the same branch and have to stay in step when one is
    // changed.
    backend.script("GET", repo_path, 200, Json{{"default_branch", "main"}});
    backend.script("GET", repo_path + "/branches", 200, Json::array({Json{{"name", "main"}}}));
    // The date sits at commit.committer.date, next to the top-level sha. The tracking file records
    // the first seven characters of the sha, so test commits must differ within those.
    backend.script("GET", repo_path + "/commits/main", 200, Json{{"sha", sha}, {"commit", {{"committer", {{"date", date}}}}}});
}

// The archive of kestrova-e2e/{name}'s main branch: the folder `source` (which holds its one top folder).
void serve_archive(FakeBackend& backend, const std::string& name, const fs::path& source) {
    // The folder is zipped at once and the handler keeps its own copy of the bytes. All files must
    // therefore be written to source before this call; later ones are not served.
    const auto archive = fake_backend::zip_fixture_folder(source);
    // The download path has no "/repos" in front, unlike the paths in script_repository, so a test
    // needs both sets of answers for a complete install.
    backend.script("GET", "/kestrova-e2e/" + name + "/zip/refs/heads/main", [archive](const httplib::Request&, httplib::Response& res) {
        res.set_content(archive, "application/zip");
    });
}

// Addon `folder` as an install of kestrova-e2e/{repo}'s main branch at commit aaaaaaa left it.
void place_repo_install_at_first_commit(const fs::path& game, const std::string& folder, const std::string& title,
                                        const std::string& repo) {
    const auto dir = addons_dir(game) / folder;
    testing::write_file(dir / (folder + ".toc"), "## Interface: 30300\n## Title: " + title + "\n## Version: 1.0.0\n" + folder + ".lua\n");
    // The commit is written into the addon's code, so that a test can tell from the file which
    // commit is installed.
    testing::write_file(dir / (folder + ".lua"), folder + " = { commit = \"aaaaaaa\" }\n");
    // ID 0 means there is no catalogue entry to compare with. What says that the addon is outdated
    // is GitFingerprint: "aaaaaaa" against the commit that script_repository gives for main.
    testing::write_file(dir / (folder + ".kestrova"), "ID: 0\nFolders: " + folder + "\nRepoUrl: https://github.com/kestrova-e2e/" + repo +
                                                          "\nRepoName: " + repo +
                                                          "\nRepoImport: true\nGitRef: main\nGitFingerprint: aaaaaaa\nUpdatedAt: 2025-01-01T00:00:00.000Z");
}

// Both of the above for a repository the page first meets at install.
void serve_repository(FakeBackend& backend, const std::string& name, const fs::path& source) {
    // Nothing is installed from such a repository beforehand, so this commit is not compared with
    // an older one; it just has to be a valid answer.
    script_repository(backend, name, "ccccccc2222222222222222222222222222222222", "2025-03-01T00:00:00Z");
    serve_archive(backend, name, source);
}

// A repository install whose branch moved on shows "Update"; updating fetches the new commit.
TEST(AddonsFlow, ARepositoryInstallOffersItsNewCommit) {
    FakeBackend backend(backend_options());
    // The branch stands at bbbbbbb while the installed copy records aaaaaaa. That difference is
    // what makes the page offer the update.
    script_repository(backend, "repo-tool", "bbbbbbb1111111111111111111111111111111111", "2025-02-01T00:00:00Z");
    AppSession app(guest_with_servers(backend, {kNorthrend}, [](const fs::path& home) {
        place_repo_install_at_first_commit(game_of(home, kNorthrend), "RepoTool", "Repo Tool", "repo-tool");
    }));
    // The branch's archive as GitHub wraps it: one top folder holding the addon folder.
    const auto source = app.home() / "repo-archive";
    testing::write_file(source / "repo-tool-main" / "RepoTool" / "RepoTool.toc",
                        "## Interface: 30300\n## Title: Repo Tool\n## Version: 1.1.0\nRepoTool.lua\n");
    testing::write_file(source / "repo-tool-main" / "RepoTool" / "RepoTool.lua", "RepoTool = { commit = \"bbbbbbb\" }\n");
    // The archive's source lies under the session's home, which is known once the session object
    // exists. It is therefore written and served here, after the start but before the server page
    // is opened.
    serve_archive(backend, "repo-tool", source);
    app.wait_for_version();
    auto& driver = app.driver();
    const auto game = game_of(app.home(), kNorthrend);
    open_server(driver, kNorthrend.id);
    driver.wait_for("document.querySelectorAll('tr.my-addon-row').length === 1", kUserWait);
    // The row goes by RepoName, "repo-tool", and not by the title "Repo Tool" in the .toc, so the
    // other lookups in this test use that name as well.
    EXPECT_TRUE(eventually([&] { return row_status(driver, "repo-tool") == "Update"; }, kUserWait))
        << "status: " << row_status(driver, "repo-tool") << "\n" << page_text(driver);
    EXPECT_TRUE(eventually([&] { return shows_text(driver, "Update All (1)"); }, kUserWait)) << "the repository install is not counted";
    keep_screen("addons_repo_update_offered");

    click_in_item(driver, "tr.my-addon-row", "repo-tool", "Update");
    expect_text(driver, "Addon updated successfully.", 60s);
    EXPECT_EQ(testing::read_file(addons_dir(game) / "RepoTool" / "RepoTool.lua"), "RepoTool = { commit = \"bbbbbbb\" }\n");
    // Seven characters of the new commit are expected and has_line compares the whole line, so a
    // full sha written here would fail. The matching fingerprint is also what turns the row to
    // "Updated".
    EXPECT_TRUE(has_line(tracking_file(game, "RepoTool"), "GitFingerprint: bbbbbbb")) << tracking_file(game, "RepoTool");
    EXPECT_TRUE(eventually([&] { return row_status(driver, "repo-tool") == "Updated"; }, kUserWait)) << row_status(driver, "repo-tool");
    keep_screen("addons_repo_updated");
}

// A pack repository whose new commit also ships the folder of an installed catalogue addon: the
// update stops with the folder conflict and neither addon's folders change.
TEST(AddonsFlow, ARepositoryUpdateLeavesAnotherAddonsFolderAlone) {
    FakeBackend backend(backend_options());
    script_repository(backend, "repo-pack", "bbbbbbb1111111111111111111111111111111111", "2025-02-01T00:00:00Z");
    AppSession app(guest_with_servers(backend, {kNorthrend}, [](const fs::path& home) {
        const auto game = game_of(home, kNorthrend);
        // RaidTimers is tracked as catalogue addon 104, so that folder has an owner before the
        // repository's new commit brings one of the same name.
        place_installed_addon(game, "RaidTimers", 104, {"RaidTimers"}, "RaidTimers.zip", "3.0.0");
        place_repo_install_at_first_commit(game, "RepoPack", "Repo Pack", "repo-pack");
    }));
    const auto source = app.home() / "pack-archive";
    testing::write_file(source / "repo-pack-main" / "RepoPack" / "RepoPack.toc", "## Interface: 30300\n## Title: Repo Pack\n## Version: 1.1.0\nRepoPack.lua\n");
    testing::write_file(source / "repo-pack-main" / "RepoPack" / "RepoPack.lua", "RepoPack = { commit = \"bbbbbbb\" }\n");
    // The installed RepoPack lists just its own folder. RaidTimers is new in this commit and
    // already belongs to addon 104, which makes the update a conflict and not a replacement.
    testing::write_file(source / "repo-pack-main" / "RaidTimers" / "RaidTimers.toc", "## Interface: 30300\n## Title: Pack Timers\n");
    serve_archive(backend, "repo-pack", source);
    app.wait_for_version();
    auto& driver = app.driver();
    const auto game = game_of(app.home(), kNorthrend);
    // The snapshot is taken over both addons, because the update must stop before it writes either
    // one; a new RepoPack beside an old RaidTimers would also be wrong.
    const auto before = snapshot(addons_dir(game));
    open_server(driver, kNorthrend.id);
    driver.wait_for("document.querySelectorAll('tr.my-addon-row').length === 2", 20s);
    EXPECT_TRUE(eventually([&] { return row_status(driver, "repo-pack") == "Update"; }, 20s)) << row_status(driver, "repo-pack");

    click_in_item(driver, "tr.my-addon-row", "repo-pack", "Update");
    expect_text(driver, "Folder conflict detected: RaidTimers", 60s);
    keep_screen("addons_repo_update_folder_conflict");
    driver.set_window_size(1280, 720);
    driver.wait_for("window.innerWidth <= 1280", 5s);
    keep_screen("addons_repo_update_folder_conflict_1280");
    // The archive was fetched, so the conflict was found from what it contains. The installed
    // files alone give no hint of it.
    EXPECT_TRUE(backend.requests("GET", "/kestrova-e2e/repo-pack/zip/refs/heads/main").size() >= 1);
    EXPECT_EQ(snapshot(addons_dir(game)), before) << "the update changed an addon's folders";
    // A refused update must leave the tracking file at the old commit, and the row therefore goes
    // on offering the update.
    EXPECT_TRUE(eventually([&] { return row_status(driver, "repo-pack") == "Update"; }, 20s)) << row_status(driver, "repo-pack");
}

// "Install from GitHub" with the repository's URL, on the branch the dialog picks.
void install_from_github(WebDriverClient& driver, const std::string& name, const std::string& screen) {
    // The server's My Addons tab must be open, and the repository's answers and archive must be
    // scripted before this is called.
    click_text(driver, "Install from GitHub", ".my-addons-toolbar button", 20s);
    fill(driver, "#repo-url", "https://github.com/kestrova-e2e/" + name);
    // The Install button is disabled at first and becomes usable when the dialog is ready, so the
    // wait looks for an enabled one. Clicking it earlier would do nothing and the message below
    // would not come.
    driver.wait_for("[...document.querySelectorAll('.modal button.btn-primary')].some((b) => b.textContent.trim() === 'Install' && !b.disabled)", kUserWait);
    keep_screen(screen);
    click_text(driver, "Install", ".modal button.btn-primary");
    expect_text(driver, "Installed " + name + " from its repository.", 60s);
}

// A repository that keeps its addon in src/ installs that folder with its files, not an empty one.
TEST(AddonsFlow, ARepositoryWithItsAddonInSrcInstallsFromGitHub) {
    FakeBackend backend(backend_options());
    AppSession app(guest_with_servers(backend, {kNorthrend}));
    const auto source = app.home() / "deep-archive";
    // A file beside src gives the installer something at the top level that is not part of the
    // addon. The exact folder list at the end shows that it did not reach AddOns.
    testing::write_file(source / "deep-tool-main" / "README.md", "Deep Tool\n");
    testing::write_file(source / "deep-tool-main" / "src" / "DeepTool" / "DeepTool.toc",
                        "## Interface: 30300\n## Title: Deep Tool\n## Version: 1.0.0\nDeepTool.lua\n");
    testing::write_file(source / "deep-tool-main" / "src" / "DeepTool" / "DeepTool.lua", "DeepTool = {}\n");
    serve_repository(backend, "deep-tool", source);
    app.wait_for_version();
    auto& driver = app.driver();
    const auto game = game_of(app.home(), kNorthrend);
    open_server(driver, kNorthrend.id);
    install_from_github(driver, "deep-tool", "addons_repo_install_src_dialog");
    const auto folder = addons_dir(game) / "DeepTool";
    // The content is compared and not just the folder's existence, since an empty DeepTool folder
    // would satisfy the latter.
    EXPECT_EQ(testing::read_file(folder / "DeepTool.lua"), "DeepTool = {}\n");
    EXPECT_TRUE(fs::exists(folder / "DeepTool.toc"));
    EXPECT_TRUE(has_line(tracking_file(game, "DeepTool"), "RepoImport: true")) << tracking_file(game, "DeepTool");
    EXPECT_EQ(entries(addons_dir(game)), std::vector<std::string>{"DeepTool"}) << "only the addon folder lands in AddOns";
    EXPECT_TRUE(eventually([&] { return count_of(driver, "tr.my-addon-row") == 1; }, kUserWait)) << page_text(driver);
    keep_screen("addons_repo_install_src_done");
}

// A repository whose root is the addon, with libraries embedded the usual way (one of them with a
// .toc of its own): the addon arrives whole and the library is not installed as a second addon.
TEST(AddonsFlow, ARepositoryWhoseRootIsTheAddonInstallsWithItsLibraries) {
    FakeBackend backend(backend_options());
    AppSession app(guest_with_servers(backend, {kNorthrend}));
    const auto top = app.home() / "root-archive" / "root-tool-main";
    const std::map<std::string, std::string> files{
        {"RootTool.toc", "## Interface: 30300\n## Title: Root Tool\n## Version: 1.0.0\nLibs\\LibStub\\LibStub.lua\nRootTool.lua\n"},
        {"RootTool.lua", "RootTool = {}\n"},
        {"Libs/LibStub/LibStub.toc", "## Interface: 30300\n## Title: LibStub\nLibStub.lua\n"},
        {"Libs/LibStub/LibStub.lua", "LibStub = {}\n"},
        {"Libs/AceAddon-3.0/AceAddon-3.0.lua", "-- Ace\n"},
        {"Locales/enUS.lua", "-- en\n"},
    };
    // The map's keys are paths relative to the addon's root. The same map is used after the
    // install to check the result, so a file added to it is both shipped and verified.
    for (const auto& [name, text] : files) testing::write_file(top / name, text);
    // The parent is served and not the addon's root itself, because the archive needs
    // root-tool-main as its one top folder.
    serve_repository(backend, "root-tool", top.parent_path());
    app.wait_for_version();
    auto& driver = app.driver();
    const auto game = game_of(app.home(), kNorthrend);
    open_server(driver, kNorthrend.id);
    install_from_github(driver, "root-tool", "addons_repo_install_root_dialog");
    // The folder is named after the .toc and not after the archive's top folder:
    // root-tool-main/Libs/LibStub/LibStub.lua must arrive as RootTool/Libs/LibStub/LibStub.lua
    // with the same text.
    for (const auto& [name, text] : files) EXPECT_EQ(testing::read_file(addons_dir(game) / "RootTool" / name), text) << name;
    // The library has a .toc and could pass for an addon, so the line must list RootTool and
    // nothing after it.
    EXPECT_TRUE(has_line(tracking_file(game, "RootTool"), "Folders: RootTool")) << tracking_file(game, "RootTool");
    EXPECT_EQ(entries(addons_dir(game)), std::vector<std::string>{"RootTool"}) << "the library is no addon of its own";
    EXPECT_TRUE(eventually([&] { return count_of(driver, "tr.my-addon-row") == 1; }, kUserWait)) << page_text(driver);
}

// Two repository installs (both catalogue id 0) sharing a library folder: "Delete" in the second
// one's menu deletes the second one, never the first, and the library the first still lists stays.
TEST(AddonsFlow, TheMenuOfTheSecondRepositoryInstallDeletesThatOne) {
    FakeBackend backend(backend_options());
    const auto place_repo_install = [](const fs::path& game, const std::string& folder, const std::string& repo) {
        const auto dir = addons_dir(game) / folder;
        testing::write_file(dir / (folder + ".toc"), "## Interface: 30300\n## Title: " + folder + "\n## Version: 1.0.0\n" + folder + ".lua\n");
        testing::write_file(dir / (folder + ".lua"), folder + " = {}\n");
        // Both installs carry ID 0 and both list Libs. The id cannot tell them apart, so a delete
        // that looks an addon up by id would take the first match, RepoOne.
        testing::write_file(dir / (folder + ".kestrova"), "ID: 0\nFolders: " + folder + ",Libs\nRepoUrl: https://github.com/kestrova-e2e/" + repo +
                                                             "\nRepoName: " + repo + "\nRepoImport: true\nGitRef: main\nUpdatedAt: 2025-01-01T00:00:00.000Z");
    };
    AppSession app(guest_with_servers(backend, {kNorthrend}, [&](const fs::path& home) {
        const auto game = game_of(home, kNorthrend);
        place_repo_install(game, "RepoOne", "repo-one");
        place_repo_install(game, "RepoTwo", "repo-two");
        // The shared folder has no .toc and no tracking file, and the page is expected to show two
        // rows, not three.
        testing::write_file(addons_dir(game) / "Libs" / "LibStub.lua", "LibStub = {}\n");
    }));
    app.wait_for_version();
    auto& driver = app.driver();
    const auto game = game_of(app.home(), kNorthrend);
    open_server(driver, kNorthrend.id);
    driver.wait_for("document.querySelectorAll('tr.my-addon-row').length === 2", kUserWait);
    const auto first = snapshot(addons_dir(game) / "RepoOne");

    // The second row is chosen on purpose: a mix-up between the two would delete the first one,
    // which the checks below would notice.
    click_in_item(driver, "tr.my-addon-row", "repo-two", "More options");
    click_text(driver, "Delete this addon", ".addon-context-menu button");
    expect_text(driver, "\"repo-two\" and related folders deleted successfully.", 20s);
    keep_screen("addons_repo_second_deleted");
    EXPECT_FALSE(fs::exists(addons_dir(game) / "RepoTwo")) << "the clicked install is still there";
    EXPECT_EQ(snapshot(addons_dir(game) / "RepoOne"), first) << "the other repository install was touched";
    // RepoTwo lists Libs as its own too, but RepoOne still needs it. A folder may go with its
    // addon only when no other installed addon lists it.
    EXPECT_EQ(testing::read_file(addons_dir(game) / "Libs" / "LibStub.lua"), "LibStub = {}\n") << "a library the other install lists went";
    EXPECT_TRUE(eventually([&] { return count_of(driver, "tr.my-addon-row") == 1 && row_status(driver, "repo-one") != ""; }, kUserWait)) << page_text(driver);
}

// A folder of the same name placed while the Undo toast shows (a copy by hand, another program):
// Undo leaves it alone, keeps the deleted copy staged and names the folder it could not put back.
TEST(AddonsFlow, UndoNamesAFolderItCouldNotPutBackAndKeepsItStaged) {
    FakeBackend backend(backend_options());
    AppSession app(guest_with_servers(backend, {kNorthrend}, [](const fs::path& home) {
        place_installed_addon(game_of(home, kNorthrend), "QuestTracker", 101, {"QuestTracker"}, "QuestTracker.zip", "1.2.0");
    }));
    app.wait_for_version();
    auto& driver = app.driver();
    const auto game = game_of(app.home(), kNorthrend);
    open_server(driver, kNorthrend.id);
    driver.wait_for("document.querySelectorAll('tr.my-addon-row').length === 1", kUserWait);
    const auto before = snapshot(addons_dir(game) / "QuestTracker");
    click_in_item(driver, "tr.my-addon-row", "Quest Tracker", "Delete");
    expect_text(driver, "\"Quest Tracker\" and related folders deleted successfully.");
    // The folder must really be gone before the next line writes one of the same name; otherwise
    // that would change the old copy instead of placing a foreign one.
    ASSERT_FALSE(fs::exists(addons_dir(game) / "QuestTracker"));
    // Version 9.9.9 marks the foreign copy, so the check after the Undo can tell it from the
    // deleted 1.2.0.
    testing::write_file(addons_dir(game) / "QuestTracker" / "QuestTracker.toc", "## Title: Quest Tracker\n## Version: 9.9.9\n");
    click_text(driver, "Undo");
    expect_text(driver, "Not restored, a folder of the same name exists: QuestTracker", 20s);
    keep_screen("addons_undo_not_restored");
    EXPECT_EQ(testing::read_file(addons_dir(game) / "QuestTracker" / "QuestTracker.toc"), "## Title: Quest Tracker\n## Version: 9.9.9\n");
    const auto undo_dir = game / "Interface" / ".kestrova-undo";
    const auto kept = entries(undo_dir);
    // The batch folder's name is chosen by the program, so it is read from the listing. The ASSERT
    // makes sure there is exactly one before kept[0] is used.
    ASSERT_EQ(kept.size(), 1u) << "the deleted copy was thrown away";
    // The staged copy must still be complete, since it is now the sole copy of what the user
    // deleted.
    EXPECT_EQ(snapshot(undo_dir / kept[0] / "QuestTracker"), before);
}

// "Continue" of the add dialog opens the server by its list position; its card opens it by its id.
// Folders belong to the server either way, and a file kept under the position joins them once.
TEST(AddonsFlow, FoldersMadeUnderTheListPositionShowUnderTheServerId) {
    FakeBackend backend(backend_options());
    AppSession app(guest_with_servers(backend, {kNorthrend}, [](const fs::path& home) {
        place_installed_addon(game_of(home, kNorthrend), "QuestTracker", 101, {"QuestTracker"}, "QuestTracker.zip", "1.2.0");
        // The 0 in the file name is the server's position in the list, where later files carry its
        // id. The file is written before the start, with one folder, "Questing", that holds addon
        // 101.
        testing::write_file(app_data_dir(home) / "addon-grouping-wotlk-0.json",
                            R"({"folders":[{"id":"folder-1-legacy1","name":"Questing","color":"#28a745","addonIds":["101"]}],)"
                            R"("addons":{"101":{"folderIds":["folder-1-legacy1"]}}})");
    }));
    app.wait_for_version();
    auto& driver = app.driver();
    // This opens the only server by its position, 0, and the page must still find the folder from
    // the old file and save new ones under northrend-1.
    open_server(driver, "0");
    driver.wait_for("document.querySelectorAll('tr.my-addon-row').length === 1", kUserWait);
    expect_text(driver, "Questing", 10s);
    click_text(driver, "Create Folder", ".my-addons-toolbar button");
    fill(driver, "#folder-name", "Raiding");
    expect_text(driver, "7/15 characters");
    click_text(driver, "Save", "[role=dialog] button");
    expect_text(driver, "Folder created");
    const auto by_id = app.data_dir() / "addon-grouping-wotlk-northrend-1.json";
    Json saved;
    // Two folders are expected: Questing taken over from the position file and Raiding just
    // created. A count of 1 would mean that one of them was lost on the way.
    ASSERT_TRUE(eventually([&] {
        saved = Json::parse(testing::read_file(by_id), nullptr, false);
        return !saved.is_discarded() && saved.value("folders", Json::array()).size() == 2;
    }, kUserWait)) << "the folders were not kept under the server id: " << saved.dump();
    // The old file must be gone once its folders have been taken over, or they could be merged in
    // again at the next visit.
    EXPECT_FALSE(fs::exists(app.data_dir() / "addon-grouping-wotlk-0.json")) << "the position file was not adopted once";

    // The same server is now opened by its id, and both folders must show, which proves that the
    // two ways in read the same file.
    open_server(driver, kNorthrend.id);
    driver.wait_for("document.querySelectorAll('tr.my-addon-row').length === 1", kUserWait);
    expect_text(driver, "Raiding", 10s);
    expect_text(driver, "Questing", 10s);
    keep_screen("addons_folders_by_server_id");
}

}  // namespace
}  // namespace kestrova::e2e
