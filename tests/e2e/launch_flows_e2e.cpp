// The game from the server page, in the real program: a native client and a Windows client through
// a stand-in Wine are launched, watched and ended, the play session is recorded; a server is pinned
// to the sidebar, and its pin goes when it is deleted; background updates bring an installed addon up
// to the catalogue's version; toasts over dialogs; the expansion picture beside the server page.
#include <gtest/gtest.h>

#include <signal.h>

#include "fake_backend.hpp"
#include "page_helpers.hpp"
#include "support/fake_game.hpp"

namespace kestrova::e2e {
namespace {

namespace fs = std::filesystem;
using fake_backend::FakeBackend;

// Each monitor check 3 s apart counts as ten minutes, so two checks make a recordable session.
constexpr const char* kClockRate = "200";

// The exe path starts empty because HOME is only known once the prepare_home hook runs; the hooks
// fill it in. Read it only after the AppSession has been constructed. The id finds cards and pages
// through data-server-id, and the name finds the sidebar pin, so both must differ between servers
// of one test.
struct Server {
    std::string id;
    std::string name;
    fs::path exe;
    std::string realmlist;
};

// The guest's store under `home`, listing `servers` as wotlk default clients.
void write_guest_servers(const fs::path& home, const std::vector<Server>& servers) {
    // Starting from an explicit array makes an empty server list serialize as [] where a default
    // Json value would be null.
    Json records = Json::array();
    for (const auto& server : servers) {
        records.push_back(guest_server_record(server.id, server.name, server.exe, server.realmlist));
    }
    write_guest_servers_file(home, records);
    start_as_guest(home);
}

// A session whose HOME holds the server's game folder under Games/<name>, listed as the guest's only
// server; `server.exe` is set to its executable.
AppSession::Options one_server_home(const FakeBackend& backend, Server& server) {
    auto options = with_backend(backend);
    // The hook keeps a reference to the caller's Server and writes to it when the session is set
    // up, so that object must outlive the returned options.
    options.prepare_home = [&server](const fs::path& home) {
        make_game_folder(home / "Games" / server.name, server.realmlist);
        // This has to come before the list is written: {server} copies the struct, and a path set
        // afterwards would never reach the stored record.
        server.exe = home / "Games" / server.name / "Wow.exe";
        write_guest_servers(home, {server});
    };
    return options;
}

// Processes whose executable is `exe`.
std::vector<pid_t> processes_of(const fs::path& exe) {
    std::vector<pid_t> found;
    // With an error code, a /proc that cannot be opened yields an end iterator, so the answer is
    // an empty list and no exception.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        // Only all-digit names are processes. Entries such as self or meminfo are skipped here,
        // which also keeps std::stoi below from throwing on them.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ignored;
        // A process may end between the listing and this read, or its link may be unreadable;
        // read_symlink then gives an empty path, which matches no real executable. For that reason
        // exe must not be empty. The kernel reports the resolved path, so exe must be absolute and
        // free of symlinks. For a running script the link names its interpreter, not the script.
        if (fs::read_symlink(entry.path() / "exe", ignored) == exe) found.push_back(std::stoi(name));
    }
    return found;
}

std::string command_line(pid_t pid) {
    // The kernel separates arguments with NUL bytes. Turned into spaces, "loader\0/g/Wow.exe\0"
    // reads "loader /g/Wow.exe ", which can be searched and printed as one text; a space inside an
    // argument can then no longer be told from a separator.
    auto text = testing::read_file(fs::path("/proc") / std::to_string(pid) / "cmdline");
    for (auto& c : text) c = c == '\0' ? ' ' : c;
    return text;
}

void open_server_card(WebDriverClient& driver, const Server& server) {
    // Setting the hash navigates without reloading, so whatever a test has put on window, such as
    // the report counters, survives the move.
    driver.execute("location.hash = '#/servers'; return true;");
    const auto card = "li[data-testid=server-card][data-server-id=\"" + server.id + "\"]";
    // The selector holds double quotes of its own. Dumping it as Json escapes them and adds the
    // outer quotes, which gives a valid JavaScript string literal.
    driver.wait_for("document.querySelector(" + Json(card).dump() + ")", kUserWait);
    // A failed ASSERT leaves only this helper, not the test that called it: the test is marked
    // failed but carries on with its next line.
    ASSERT_TRUE(click(driver, card));
    // The id is part of the selector so that a page still showing another server does not satisfy
    // the wait.
    driver.wait_for("document.querySelector('[data-testid=server-page][data-server-id=\"" + server.id + "\"]')", kUserWait);
}

// Opens the server page's edit dialog and waits, as the user would, until it shows the server.
void open_edit_dialog(WebDriverClient& driver, const Server& server) {
    // The server page must already be open, since the options button is looked up there.
    ASSERT_TRUE(click(driver, "button[aria-label=\"Server options\"]"));
    click_text(driver, "Edit server instance");
    // While the dialog or its field is missing, the optional chaining gives undefined, which
    // equals no name. Waiting for the filled-in value, not just for the field, keeps later steps
    // from acting on a dialog that has not loaded its server yet.
    driver.wait_for("document.querySelector('[role=dialog] #edit-server-name')?.value === " + Json(server.name).dump(), kUserWait);
}

// Counts the monitor's "running" reports for each executable in window.__runningReports.
void count_running_reports(AppSession& app) {
    // Call this before launching, once per page load: a reload drops both the counters and the
    // listener, while a hash change keeps them. The script finishes only when listen has settled,
    // so no report after this call is missed. If subscribing fails, the counts stay at zero and
    // the wait in launch_and_play reports it.
    app.driver().execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        window.__runningReports = {};
        window.__KESTROVA__.listen('process-status-update', (e) => {
          if (!e.payload.running) return;
          window.__runningReports[e.payload.exePath] = (window.__runningReports[e.payload.exePath] || 0) + 1;
        }).then(() => done(true), () => done(false));
    )JS");
}

int running_reports(WebDriverClient& driver, const fs::path& exe) {
    // The key is the executable from the server's record, for a Wine client its Wow.exe and not
    // the loader. An executable not reported yet counts as 0, but count_running_reports must have
    // created the table first or the script fails.
    return driver.execute("return window.__runningReports[arguments[0]] || 0;", Json::array({exe.string()})).get<int>();
}

std::string game_state(WebDriverClient& driver) {
    // A missing button gives an empty string; a null answer would make get<std::string> throw.
    return driver.execute("return document.querySelector('[data-testid=game-button]')?.dataset.gameState ?? '';")
        .get<std::string>();
}

void wait_for_game_state(WebDriverClient& driver, const std::string& state) {
    // With no button on the page the left side is undefined and equals no state, so this wait also
    // covers a page that is still loading.
    driver.wait_for("document.querySelector('[data-testid=game-button]')?.dataset.gameState === " + Json(state).dump(),
                    kUserWait);
}

// Launches from the server page and waits until two monitor checks saw the game: at the test clock
// rate that is a session long enough to be recorded. Answers the game's processes.
std::vector<pid_t> launch_and_play(WebDriverClient& driver, const Server& server, const fs::path& process_exe,
                                   testing::ProcessReaper& reaper) {
    // The page must have settled on stopped first, so that the running state awaited below can
    // only come from this launch.
    wait_for_game_state(driver, "stopped");
    click_text(driver, "Launch");
    wait_for_game_state(driver, "running");
    // The process to look for can differ from server.exe: a Windows client shows up in /proc as
    // the Wine loader, while the monitor's reports name the client itself. Looking before the
    // running state is shown could find nothing.
    std::vector<pid_t> pids = processes_of(process_exe);
    reaper.add(pids);
    // These are EXPECTs because ASSERT can only be used in a function returning void, and the
    // caller needs the process list in any case to end the game.
    EXPECT_TRUE(eventually([&] { return running_reports(driver, server.exe) >= 2; }, kUserWait))
        << "the monitor never reported the game twice";
    EXPECT_TRUE(shows_text(driver, "Restart game"));
    return pids;
}

void end_game(const std::vector<pid_t>& pids) {
    // SIGKILL cannot be caught, so the game gets no chance to tidy up and its end has to be
    // noticed from outside. The call does not wait for that; callers wait for the stopped state or
    // for the recorded session.
    for (const auto pid : pids) ::kill(pid, SIGKILL);
}

class LaunchFlow : public ::testing::Test {
  protected:
    testing::TempDir tools;  // the stand-in Wine, outside the program's HOME
    testing::ProcessReaper reaper;

    // The script that the program is told to run as Wine; wine_loader is the binary the script
    // turns into, and the one to search for among the processes.
    fs::path wine() const { return tools.path() / "bin" / "wine64"; }
    fs::path wine_loader() const { return tools.path() / "bin" / "wine64-loader"; }

    // Real Wine hands over to a loader whose own path says "wine"; so does this one.
    void install_fake_wine() {
        testing::install_fake_game(wine_loader());
        // exec replaces the shell within the same process, so one process remains and its /proc
        // link names the loader. Without it the shell would stay as a second process. The quoted
        // "$@" hands on every argument unchanged, even one with spaces.
        testing::write_file(wine(), "#!/bin/sh\nexec \"" + wine_loader().string() + "\" \"$@\"\n");
        // A script started by its path needs the execute bit.
        fs::permissions(wine(), fs::perms::owner_all);
    }
};

TEST_F(LaunchFlow, NativeAndWineClientsRunAndEndFromTheServerPageAndAPinnedServerReachesTheSidebar) {
    install_fake_wine();
    FakeBackend backend(backend_options());
    Server native{"7d0c3a52-1b2e-4f6a-9c1d-2e3f4a5b6c7d", "Northrend Native", {}, "logon.native.test"};
    Server windows{"9e1f2a3b-4c5d-4e6f-8a7b-1c2d3e4f5a6b", "Northrend Wine", {}, "logon.wine.test"};

    auto options = with_backend(backend);
    options.environment["WINE"] = wine().string();
    options.environment["KESTROVA_TEST_GAME_CLOCK_RATE"] = kClockRate;
    options.prepare_home = [&](const fs::path& home) {
        // Both folders start with a realm list other than the one in the server's record, so
        // finding logon.native.test in the file later proves that the launch wrote it.
        make_game_folder(home / "Games" / "Native", "logon.old.test");
        native.exe = home / "Games" / "Native" / "Wow";
        testing::install_fake_game(native.exe);
        make_game_folder(home / "Games" / "Wine", "logon.old.test");
        windows.exe = home / "Games" / "Wine" / "Wow.exe";
        // Both exe paths are set by now; the braces copy the two servers into the list.
        write_guest_servers(home, {native, windows});
    };
    // Once the constructor returns, the hook has run and both exe paths can be used below.
    AppSession app(options);
    app.wait_for_version();
    auto& driver = app.driver();
    driver.wait_for("document.querySelectorAll('[data-testid=server-card]').length === 2", kUserWait);
    keep_screen("launch_servers_page");

    // Pinning a card shows the server in the sidebar, and the pin opens its page.
    const auto native_card = "li[data-testid=server-card][data-server-id=\"" + native.id + "\"]";
    ASSERT_TRUE(click(driver, native_card + " [data-testid=server-card-menu]"));
    // Limited to this card's buttons, because the other server's card is on the page as well.
    click_text(driver, "Pin server to sidebar", native_card + " button");
    wait_for_text(driver, "Server pinned to sidebar!");
    const auto pin = "[data-testid=sidebar] [role=link][aria-label=\"" + native.name + "\"]";
    driver.wait_for("document.querySelector(" + Json(pin).dump() + ")", kUserWait);
    keep_screen("launch_server_pinned");
    ASSERT_TRUE(click(driver, pin));
    driver.wait_for("location.hash === '#/server/" + native.id + "'", kUserWait);
    driver.wait_for("document.querySelector('[data-testid=game-button]') && document.querySelector('.my-addons')", kUserWait);
    keep_screen("launch_server_page");

    // A native client runs as itself; the realm list goes into its files before the start, and the
    // Config.wtf of the launch comes back from its backup once the game ends.
    count_running_reports(app);
    const auto folder = native.exe.parent_path();
    const auto native_pids = launch_and_play(driver, native, native.exe, reaper);
    // An ASSERT, since the rest of the test depends on having exactly this one process to end.
    ASSERT_EQ(native_pids.size(), 1u) << "the native client should be one process";
    EXPECT_EQ(testing::read_file(folder / "Data" / "enUS" / "realmlist.wtf"), "set realmlist logon.native.test\n");
    const auto backup = testing::read_file(folder / "WTF" / "Config.wtf.backup");
    EXPECT_FALSE(backup.empty()) << "no Config.wtf.backup at launch";
    // While the game runs, backup and live file are equal. The next write makes them differ;
    // without it, a Config.wtf that was never restored would still pass the comparison after the
    // game ends.
    EXPECT_EQ(backup, testing::read_file(folder / "WTF" / "Config.wtf"));
    testing::write_file(folder / "WTF" / "Config.wtf", "SET gxWindow \"1\"\n");  // the game saves its settings
    keep_screen("launch_native_running");

    end_game(native_pids);
    wait_for_game_state(driver, "stopped");
    wait_for_text(driver, "Game Session Summary");
    wait_for_text(driver, "You have been playing for");
    keep_screen("launch_session_summary");
    // Read without retrying: the record is expected to be on disk by the time the summary is
    // shown.
    const auto sessions = read_json(folder / "GameSessions" / "sessions.json");
    ASSERT_TRUE(sessions.is_array() && sessions.size() == 1) << sessions.dump();
    EXPECT_EQ(sessions[0].value("realmlist", ""), "logon.native.test");
    // Two reports lie one check apart: 3 s of real time, or 3 x 200 = 600 s, ten minutes, at the
    // test clock rate. The limit of 5 leaves half of that as margin.
    EXPECT_GE(sessions[0].value("durationMinutes", 0.0), 5.0) << sessions.dump();
    // The settings are compared only after the backup has disappeared, since the restore may still
    // be under way when the summary appears.
    EXPECT_TRUE(eventually([&] { return !fs::exists(folder / "WTF" / "Config.wtf.backup"); }, kUserWait));
    EXPECT_EQ(testing::read_file(folder / "WTF" / "Config.wtf"), backup) << "the settings at launch come back";
    click_text(driver, "Close", "[role=dialog] button");

    // The recorded session is what the server's session list reads back.
    ASSERT_TRUE(click(driver, "[data-testid=server-page-menu]"));
    click_text(driver, "Gameplay sessions");
    wait_for_text(driver, "All Game Sessions");
    // Exactly one card: the list must show the session just recorded and nothing else.
    driver.wait_for("document.querySelectorAll('[role=dialog] .session-card').length === 1", kUserWait);
    EXPECT_TRUE(shows_text(driver, "logon.native.test"));
    keep_screen("launch_sessions_list");
    click_text(driver, "Close", "[role=dialog] button");

    // A Windows client runs through Wine: the process is the loader, the game is its argument.
    open_server_card(driver, windows);
    // The process searched for is the loader, while the running reports are still counted under
    // the Wow.exe in the server's record.
    const auto wine_pids = launch_and_play(driver, windows, wine_loader(), reaper);
    ASSERT_EQ(wine_pids.size(), 1u) << "the loader should run once";
    EXPECT_NE(command_line(wine_pids[0]).find(windows.exe.string()), std::string::npos) << command_line(wine_pids[0]);
    keep_screen("launch_wine_running");

    end_game(wine_pids);
    wait_for_game_state(driver, "stopped");
    wait_for_text(driver, "Game Session Summary");
    // Sessions are kept per game folder, so this file holds one entry although the native client
    // has recorded a session too.
    const auto wine_sessions = read_json(windows.exe.parent_path() / "GameSessions" / "sessions.json");
    ASSERT_EQ(wine_sessions.size(), 1u) << wine_sessions.dump();
    EXPECT_EQ(wine_sessions[0].value("realmlist", ""), "logon.wine.test");
    keep_screen("launch_wine_stopped");
    EXPECT_EQ(game_state(driver), "stopped");
}

TEST_F(LaunchFlow, ASessionThatEndedWhileItsPageWasAwayShowsItsSummaryOnReturn) {
    FakeBackend backend(backend_options());
    Server server{"3c4d5e6f-7a8b-4c9d-8e0f-1a2b3c4d5e6f", "Northrend Away", {}, "logon.away.test"};
    auto options = with_backend(backend);
    options.environment["KESTROVA_TEST_GAME_CLOCK_RATE"] = kClockRate;
    options.prepare_home = [&](const fs::path& home) {
        make_game_folder(home / "Games" / "Away", "logon.away.test");
        server.exe = home / "Games" / "Away" / "Wow";
        testing::install_fake_game(server.exe);
        write_guest_servers(home, {server});
    };
    AppSession app(options);
    app.wait_for_version();
    auto& driver = app.driver();
    open_server_card(driver, server);
    count_running_reports(app);
    const auto pids = launch_and_play(driver, server, server.exe, reaper);

    // The user goes to the servers page while playing; the game ends there and is recorded.
    driver.execute("location.hash = '#/servers'; return true;");
    // Waiting for the server page to be gone, not just for the cards to show, makes sure the game
    // ends while no page is there to present its summary.
    driver.wait_for("document.querySelector('li[data-testid=server-card]') && !document.querySelector('[data-testid=server-page]')", kUserWait);
    end_game(pids);
    const auto sessions_file = server.exe.parent_path() / "GameSessions" / "sessions.json";
    // No button shows the end of the game on this page, so the file itself is polled. Only after
    // the record exists does the next check mean anything: before that, a missing summary could
    // simply mean that the end had not been noticed.
    ASSERT_TRUE(eventually([&] { return read_json(sessions_file).size() == 1; }, kUserWait)) << "the session was not recorded";
    EXPECT_FALSE(shows_text(driver, "Game Session Summary")) << "the summary belongs to the server page";

    open_server_card(driver, server);
    wait_for_text(driver, "Game Session Summary");
    wait_for_text(driver, "You have been playing for");
    wait_for_game_state(driver, "stopped");
    keep_screen("session_summary_on_return");
    click_text(driver, "Close", "[role=dialog] button");

    // Shown once: coming back again shows the page alone.
    driver.execute("location.hash = '#/servers'; return true;");
    // The old page has to be gone first, or the wait in open_server_card could be met by it and
    // not by a newly opened one.
    driver.wait_for("!document.querySelector('[data-testid=server-page]')", kUserWait);
    open_server_card(driver, server);
    // The button's state shows that the page has loaded, so the missing summary below is not just
    // a page that is still empty.
    wait_for_game_state(driver, "stopped");
    EXPECT_FALSE(shows_text(driver, "Game Session Summary"));
}

// An earlier install of catalogue addon 101 (Quest Tracker) at version 1.0.0; the catalogue has 1.2.0.
void place_old_quest_tracker(const fs::path& game) {
    const auto folder = game / "Interface" / "AddOns" / "QuestTracker";
    testing::write_file(folder / "QuestTracker.toc", "## Interface: 30300\n## Title: Quest Tracker\n## Version: 1.0.0\nQuestTracker.lua\n");
    // This exact text is what the update test compares against to see that the file was replaced;
    // change both together.
    testing::write_file(folder / "QuestTracker.lua", "-- 1.0.0\n");
    testing::write_file(folder / "QuestTracker.kestrova",
                        "ID: 101\nFolders: QuestTracker\nFilename: QuestTracker.zip\nWordPressVersion: 1.0.0\n"
                        "BackendVersion: 1.0.0\nUpdatedAt: 2025-01-01T00:00:00.000Z");
}

TEST(SilentUpdatesFlow, AnOutdatedAddonIsUpdatedInTheBackgroundAndSummarised) {
    FakeBackend backend(backend_options());
    Server server{"5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d", "Northrend", {}, "logon.old.test"};
    auto options = with_backend(backend);
    options.prepare_home = [&](const fs::path& home) {
        make_game_folder(home / "Games" / "Northrend", "logon.old.test");
        server.exe = home / "Games" / "Northrend" / "Wow.exe";
        // The old addon has to be in place before the program starts, so that its first look at
        // the folder finds version 1.0.0.
        place_old_quest_tracker(server.exe.parent_path());
        write_guest_servers(home, {server});
    };
    AppSession app(options);
    app.wait_for_version();
    auto& driver = app.driver();
    driver.wait_for("document.querySelector('[data-testid=server-card]')", kUserWait);
    const auto addon = server.exe.parent_path() / "Interface" / "AddOns" / "QuestTracker";

    // Switched on before the session starts: the first pass runs shortly after it.
    driver.execute(
        "window.__beforeReload = true; localStorage.setItem('silentAddonUpdates', 'true'); location.reload(); return true;");
    // The marker lives on the old window and vanishes with it, while localStorage survives the
    // reload. Checking only for content in the root element would pass at once on the page that is
    // about to go away.
    driver.wait_for("!window.__beforeReload && document.getElementById('root')?.childElementCount > 0", 30s);
    open_server_card(driver, server);
    wait_for_text(driver, "1 addon(s) updated automatically.", 30s);
    keep_screen("silent_updates_toast");

    const auto tracking = testing::read_file(addon / "QuestTracker.kestrova");
    // The tracking file, the addon's own files and the backend's request log are checked
    // separately: a new version number alone would not show that the archive was fetched and
    // unpacked.
    EXPECT_NE(tracking.find("WordPressVersion: 1.2.0"), std::string::npos) << tracking;
    EXPECT_NE(testing::read_file(addon / "QuestTracker.toc").find("## Version: 1.2.0"), std::string::npos);
    EXPECT_NE(testing::read_file(addon / "QuestTracker.lua"), "-- 1.0.0\n") << "the archive's files replace the old ones";
    EXPECT_FALSE(backend.requests("GET", "/wp-content/uploads/addons/QuestTracker.zip").empty());

    click_text(driver, "View updates", ".app-toast button");
    // The finished entry lands shortly after the engine reports the install complete.
    driver.wait_for("[...document.querySelectorAll('[role=dialog] .list-group')]"
                    ".some((list) => list.innerText.includes('Quest Tracker'))",
                    kUserWait);
    keep_screen("silent_updates_downloads");
}

TEST(ServerPageFlow, DeletingTheServerFromItsOwnPageLandsOnTheServersPage) {
    FakeBackend backend(backend_options());
    Server server{"6b7c8d9e-0f1a-4b2c-9d3e-4f5a6b7c8d9e", "Outland", {}, "logon.outland.test"};
    // Filled by the hook, because the data folder lies under a HOME that does not exist before
    // then.
    fs::path data_dir;
    auto options = with_backend(backend);
    options.prepare_home = [&](const fs::path& home) {
        make_game_folder(home / "Games" / "Outland", server.realmlist);
        server.exe = home / "Games" / "Outland" / "Wow.exe";
        write_guest_servers(home, {server});
        data_dir = app_data_dir(home);
    };
    AppSession app(options);
    app.wait_for_version();
    auto& driver = app.driver();
    open_server_card(driver, server);

    open_edit_dialog(driver, server);
    click_text(driver, "Delete", "[role=dialog] .modal-footer button");
    wait_for_text(driver, "Delete this server?");
    keep_screen("server_page_delete_confirm");
    click_text(driver, "Delete server", "[role=dialog] button");

    driver.wait_for("location.hash === '#/servers'", kUserWait);
    wait_for_text(driver, "You have not added any servers yet.");
    // Checked only after the empty-list message has appeared, when the servers page has had its
    // chance to replace the deleted server's page.
    EXPECT_FALSE(shows_text(driver, "Launch")) << "the deleted server's page is still shown";
    // The list must remain in the file as an empty array; a missing key would read as null and
    // fail here.
    EXPECT_EQ(read_json(guest_servers_file(data_dir))["servers"], Json::array());
    keep_screen("server_deleted_from_its_page");
}

// The sidebar's link to `server`, by its name.
std::string pin_of(const Server& server) {
    // Pins are found by name and not by id, so two servers of the same name could not be told
    // apart in the sidebar.
    return "[data-testid=sidebar] [role=link][aria-label=\"" + server.name + "\"]";
}

void pin_from_card(WebDriverClient& driver, const Server& server) {
    driver.execute("location.hash = '#/servers'; return true;");
    const auto card = "li[data-testid=server-card][data-server-id=\"" + server.id + "\"]";
    // Waits for the menu button inside the card, the element clicked next, and not merely for the
    // card.
    driver.wait_for("document.querySelector(" + Json(card + " [data-testid=server-card-menu]").dump() + ")", kUserWait);
    ASSERT_TRUE(click(driver, card + " [data-testid=server-card-menu]"));
    click_text(driver, "Pin server to sidebar", card + " button");
    driver.wait_for("document.querySelector(" + Json(pin_of(server)).dump() + ")", kUserWait);
}

void delete_from_edit_dialog(WebDriverClient& driver, const Server& server) {
    // Goes through the server's own page, since the edit dialog is opened from there. Afterwards
    // the program is back on the servers page, ready for the next pin_from_card.
    open_server_card(driver, server);
    open_edit_dialog(driver, server);
    click_text(driver, "Delete", "[role=dialog] .modal-footer button");
    click_text(driver, "Delete server", "[role=dialog] button");
    driver.wait_for("location.hash === '#/servers'", kUserWait);
}

std::string stored_pins(WebDriverClient& driver) {
    // The item is null until something has been stored, and get<std::string> throws on null, so
    // ask only after a server has been pinned.
    return driver.execute("return localStorage.getItem('pinnedServers_guest');").get<std::string>();
}

TEST(ServerPageFlow, APinnedServerDeletedFromItsEditDialogLeavesTheSidebar) {
    FakeBackend backend(backend_options());
    Server outland{"8d9e0f1a-2b3c-4d4e-9f5a-6b7c8d9e0f1a", "Outland", {}, "logon.outland.test"};
    Server northrend{"9e0f1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b", "Northrend", {}, "logon.northrend.test"};
    auto options = with_backend(backend);
    options.prepare_home = [&](const fs::path& home) {
        // The loop runs over pointers so that exe is written into the two servers declared above;
        // looping over values would fill in copies.
        for (auto* server : {&outland, &northrend}) {
            make_game_folder(home / "Games" / server->name, server->realmlist);
            server->exe = home / "Games" / server->name / "Wow.exe";
        }
        write_guest_servers(home, {outland, northrend});
    };
    AppSession app(options);
    app.wait_for_version();
    auto& driver = app.driver();
    driver.wait_for("document.querySelectorAll('[data-testid=server-card]').length === 2", kUserWait);

    // Outland's pin names the first place, where Northrend stands once Outland is gone: the pin goes
    // with its server and does not pass to the other one.
    pin_from_card(driver, outland);
    delete_from_edit_dialog(driver, outland);
    driver.wait_for("document.querySelectorAll('[data-testid=server-card]').length === 1", kUserWait);
    driver.wait_for("!document.querySelector(" + Json(pin_of(outland)).dump() + ")", kUserWait);
    // Checked once Outland's pin has gone, when a pin held by position would already point at
    // Northrend.
    EXPECT_EQ(count_of(driver, pin_of(northrend)), 0) << "the deleted server's pin moved to another server";
    // The stored list is checked as well as the sidebar: an entry left behind here could bring the
    // pin back at the next load.
    EXPECT_EQ(stored_pins(driver), "[]");
    keep_screen("server_deleted_pin_gone");

    // The last server too: with none left, nothing stays pinned.
    pin_from_card(driver, northrend);
    delete_from_edit_dialog(driver, northrend);
    wait_for_text(driver, "You have not added any servers yet.");
    driver.wait_for("!document.querySelector(" + Json(pin_of(northrend)).dump() + ")", kUserWait);
    EXPECT_EQ(stored_pins(driver), "[]");
    // After a reload the sidebar has to be built again from what was stored, so this catches a pin
    // that had only been removed from view.
    driver.execute("location.reload(); return true;");
    wait_for_text(driver, "You have not added any servers yet.", 20s);
    EXPECT_EQ(count_of(driver, pin_of(northrend)), 0) << "the pin came back after a reload";
    keep_screen("last_server_deleted_pin_gone");
}

TEST(ServerPageFlow, AToastShownWhileADialogIsOpenIsSeenAboveIt) {
    FakeBackend backend(backend_options());
    Server server{"0f1a2b3c-4d5e-4f6a-9b7c-8d9e0f1a2b3c", "Outland", {}, "logon.outland.test"};
    auto options = one_server_home(backend, server);
    AppSession app(options);
    app.wait_for_version();
    auto& driver = app.driver();
    open_server_card(driver, server);

    open_edit_dialog(driver, server);
    // An empty required field makes saving fail, which raises the toast and leaves the dialog
    // open.
    fill(driver, "#edit-server-name", "");
    click_text(driver, "Save Changes", "[role=dialog] button");
    wait_for_text(driver, "Please fill in all required fields.");
    // What the pointer would meet in the middle of the toast is the toast, not the dialog's backdrop.
    const Json seen = driver.execute(R"JS(
        const toast = [...document.querySelectorAll('.app-toast')].find((t) => t.textContent.includes('Please fill in all required fields.'));
        const box = toast.getBoundingClientRect();
        const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        return { onTop: !!top && toast.contains(top), dialogOpen: !!document.querySelector('[role=dialog][aria-modal=true]') };
    )JS");
    // Checked together with onTop: had the dialog closed, the toast would be on top without
    // proving anything. Elements inside the toast count as the toast.
    EXPECT_TRUE(seen.value("dialogOpen", false));
    EXPECT_TRUE(seen.value("onTop", false)) << "the toast is under the dialog's backdrop";
    keep_screen("toast_over_edit_dialog");
}

TEST(ServersFileFlow, AnUnreadableServersListIsSetAsideAndTheUserIsToldWhere) {
    FakeBackend backend(backend_options());
    fs::path data_dir;
    auto options = with_backend(backend);
    options.prepare_home = [&](const fs::path& home) {
        data_dir = app_data_dir(home);
        // JSON cut off in the middle of the array, so parsing must fail. The same text is compared
        // with the kept copy below.
        testing::write_file(guest_servers_file(data_dir), "{\"servers\": [");
        start_as_guest(home);
    };
    AppSession app(options);
    app.wait_for_version();
    auto& driver = app.driver();

    // The message has to come first: by then the file has been set aside and the folder can be
    // searched for the copy.
    wait_for_text(driver, "Your server list could not be read.");
    const auto folder = guest_servers_file(data_dir).parent_path();
    fs::path kept;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // The rest of the copy's name is not known in advance, so it is found by its prefix, next
        // to where the list was.
        if (entry.path().filename().string().starts_with("servers.broken-")) kept = entry.path();
    }
    ASSERT_FALSE(kept.empty()) << "no copy of the unreadable list";
    EXPECT_EQ(testing::read_file(kept), "{\"servers\": [");
    // The message must name the very file found on disk, not just any location.
    EXPECT_TRUE(shows_text(driver, "It was kept as " + kept.string())) << page_text(driver);
    keep_screen("servers_list_set_aside");
}

// The expansion's picture beside the server page: its place and the page's scrolling at one size.
Json side_picture(WebDriverClient& driver) {
    // The values top, bottom and right are gaps in CSS pixels, to the title bar's lower edge and
    // to the window's edges; 0 means flush. They are measured against the viewport, so a picture
    // that moved along with the content would show a negative top. The two scroll values tell the
    // inner column's scrolling from that of the element around the whole page.
    return driver.execute(R"JS(
        const side = document.querySelector('[data-testid=server-page-side]').getBoundingClientRect();
        const bar = document.querySelector('.custom-title-bar').getBoundingClientRect().bottom;
        const main = document.querySelector('.server-page-main');
        const page = document.querySelector('[data-testid=server-page]').parentElement;
        return { top: side.top - bar, bottom: window.innerHeight - side.bottom, right: window.innerWidth - side.right,
                 width: side.width, mainScroll: main.scrollTop, pageScroll: page.scrollTop,
                 image: getComputedStyle(document.querySelector('[data-testid=server-page-side]')).backgroundImage };
    )JS");
}

// Keeps the screen once the page has painted what it was just asked to show.
void keep_painted_screen(WebDriverClient& driver, const std::string& name) {
    // A frame callback runs before that frame is painted. The second one therefore runs only after
    // the first frame is done, and the short delay leaves time for the result to reach the screen.
    driver.execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 150)));
    )JS");
    keep_screen(name);
}

TEST(ServerPageFlow, TheExpansionPictureFillsItsColumnAndStaysWhileThePageScrolls) {
    FakeBackend backend(backend_options());
    Server server{"1a2b3c4d-5e6f-4a7b-8c8d-9e0f1a2b3c4d", "Northrend", {}, "logon.northrend.test"};
    auto options = one_server_home(backend, server);
    AppSession app(options);
    app.wait_for_version();
    auto& driver = app.driver();
    open_server_card(driver, server);
    driver.wait_for("document.querySelector('[data-testid=game-button]') && document.querySelector('.my-addons')", kUserWait);

    // The picture is there to be drawn: the page's own file, a picture as wide as the column.
    const Json size = driver.execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        const image = new Image();
        image.onload = () => done([image.naturalWidth, image.naturalHeight]);
        image.onerror = () => done(null);
        image.src = 'public/bgs/expansion-wotlk.svg';
    )JS");
    // A picture that fails to load answers null and fails here too. The width of 260 is the column
    // width checked below, so the picture is not stretched sideways.
    EXPECT_EQ(size, Json::array({260, 1600}));
    // A long addon list stands in as the page's content, taller than any window.
    driver.execute("const filler = document.createElement('div'); filler.style.height = '3000px';"
                   "document.querySelector('.server-page-content').append(filler); return true;");

    for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        driver.set_window_size(width, height);
        // Resizing takes effect some time after the call, so measuring at once could still see the
        // old layout.
        driver.wait_for("window.innerWidth === " + std::to_string(width) + " && window.innerHeight === " +
                            std::to_string(height),
                        kUserWait);
        // The second size starts with the column still scrolled down from the first, so it is put
        // back to the top.
        driver.execute("document.querySelector('.server-page-main').scrollTop = 0; return true;");
        const Json before = side_picture(driver);
        // One pixel of tolerance allows for fractional layout positions.
        EXPECT_NEAR(before["top"].get<double>(), 0, 1) << before;
        EXPECT_NEAR(before["bottom"].get<double>(), 0, 1) << before;
        EXPECT_NEAR(before["right"].get<double>(), 0, 1) << before;
        EXPECT_EQ(before["width"], 260) << before;
        EXPECT_NE(before["image"].get<std::string>().find("expansion-wotlk.svg"), std::string::npos) << before;
        const auto name = "server_page_" + std::to_string(width) + "x" + std::to_string(height);
        keep_painted_screen(driver, name);

        // The browser limits the value to the largest possible offset, so this means the very
        // bottom whatever the window's height.
        driver.execute("document.querySelector('.server-page-main').scrollTop = 1e9; return true;");
        const Json after = side_picture(driver);
        // Proves that the column really scrolled; the 3000 px filler is taller than both windows.
        // Without this, an unmoved picture would say nothing.
        EXPECT_GT(after["mainScroll"].get<double>(), 0) << after;
        EXPECT_EQ(after["pageScroll"], 0) << "the page around the picture scrolled: " << after;
        EXPECT_NEAR(after["top"].get<double>(), 0, 1) << after;
        EXPECT_NEAR(after["bottom"].get<double>(), 0, 1) << after;
        keep_painted_screen(driver, name + "_scrolled");
    }
}

TEST(DownloadsDialogFlow, ClosesOnEscapeAndOnAPressOutside) {
    FakeBackend backend(backend_options());
    Server server{"7c8d9e0f-1a2b-4c3d-8e4f-5a6b7c8d9e0f", "Azeroth", {}, "logon.azeroth.test"};
    auto options = one_server_home(backend, server);
    AppSession app(options);
    app.wait_for_version();
    auto& driver = app.driver();
    driver.wait_for("document.querySelector('[data-testid=server-card]')", kUserWait);
    // The leading !! turns the element into a boolean. To wait for the opposite, substr(2) cuts
    // those two characters off and a single ! goes in front, giving !document.querySelector(...).
    const std::string dialog = "!!document.querySelector('[aria-labelledby=downloads-modal-title]')";

    ASSERT_TRUE(click(driver, ".sidenav-item:has(.bi-download)"));
    driver.wait_for(dialog, kUserWait);
    keep_screen("downloads_dialog_open");
    // Sent to the focused element and bubbling, so a handler on any element around it, or on the
    // document, receives the key as it would a real press.
    driver.execute("document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return true;");
    driver.wait_for("!" + dialog.substr(2), kUserWait);

    ASSERT_TRUE(click(driver, ".sidenav-item:has(.bi-download)"));
    driver.wait_for(dialog, kUserWait);
    // The event's target is the dialog's outer element itself and nothing inside it, which is how
    // a press beside the content arrives.
    driver.execute("document.querySelector('[aria-labelledby=downloads-modal-title]').dispatchEvent(new MouseEvent('mousedown', { bubbles: true })); return true;");
    driver.wait_for("!" + dialog.substr(2), kUserWait);
}

}  // namespace
}  // namespace kestrova::e2e
