// The user's flows in the real program against the fake backend: sign-in through the browser,
// guest mode, servers with their dialogs and the play-session statistics.
#include <gtest/gtest.h>

#include "fake_backend.hpp"
#include "page_helpers.hpp"
#include "support/fake_browser.hpp"
#include "support/x_input.hpp"

namespace kestrova::e2e {
namespace {

using fake_backend::FakeBackend;
using fake_backend::RecordedRequest;

// Handed to wait_for as a page expression: querySelector gives null until the sign-in page is
// rendered, so the wait ends once the element exists.
constexpr const char* kLoginPage = "document.querySelector('[data-testid=\"login-page\"]')";
// The user id the fake backend signs in. The number is also spelled out below in the paths ending
// in users/42 and in the token fake-token-aria-42, so it can't be changed here alone.
constexpr long long kAria = 42;

// A heartbeat whose body satisfies `match`.
std::optional<RecordedRequest> heartbeat(const FakeBackend& backend, const std::function<bool(const Json&)>& match) {
    // The && chain stops at the first mismatch, so the body is parsed, and `match` called, just
    // for heartbeat posts. The result is empty when no such request turns up within 20 seconds, so
    // callers have to test it before using it.
    return backend.wait_for_request(
        [&](const RecordedRequest& r) {
            return r.method == "POST" && r.path == "/wp-json/wp/v2/app/heartbeat" && match(r.json());
        },
        20s);
}

// Takes the text from behind "name=" up to the next '&'. With "?session=abc&x=1" and "session"
// that gives "abc". For the last parameter find() answers npos, and npos - start is a huge count
// that substr cuts at the end of the string. A missing name gives an empty string, and percent
// escapes are left as they are.
std::string query_value(const std::string& url, const std::string& name) {
    const auto at = url.find(name + "=");
    if (at == std::string::npos) return {};
    const auto start = at + name.size() + 1;
    return url.substr(start, url.find('&', start) - start);
}

// Used both while the home is being prepared and later with app.home(), so the files a test checks
// are the ones that were laid out for the program.
std::filesystem::path game_folder(const std::filesystem::path& home) { return home / "Games" / "Northrend"; }

// Starts in guest mode with a game folder in HOME (and whatever `prepare` adds).
AppSession::Options guest_with_game(const FakeBackend& backend,
                                    std::function<void(const std::filesystem::path&)> prepare = {}) {
    AppSession::Options options;
    // `prepare` is captured by value because the lambda leaves this function inside the options
    // and runs after the parameter is gone.
    options.prepare_home = [prepare](const std::filesystem::path& home) {
        make_game_folder(game_folder(home), "logon.old.test");
        start_as_guest(home);
        // Comes last so that a test's own files can build on the game folder and the guest state.
        // The test for emptiness is needed because calling an empty std::function throws.
        if (prepare) prepare(home);
    };
    return app_options(backend, std::move(options));
}

// Clicks a button with exactly this text inside the open dialog.
void click_in_dialog(WebDriverClient& driver, const std::string& text) {
    // The selector matters where the page and the dialog share a label: "Add Server" is the button
    // that opens the dialog and also the one that submits it.
    click_text(driver, text, "[role=dialog] button");
}

// Three runs of the program share the home directory of `first`: the first run stores the user,
// the second restores it and the third has to drop it. The files are checked through
// first.data_dir() up to the end, so `first` has to outlive the other two.
TEST(SignInFlow, BrowserSignInCompletesAtTheBackendAndSurvivesARestart) {
    FakeBackend backend(backend_options(kApiKey));
    AppSession first(app_options(backend));
    first.wait_for_version();
    auto& driver = first.driver();
    driver.wait_for(kLoginPage, kUserWait);
    wait_for_text(driver, "Choose how to continue");
    keep_screen("flow_login");

    click_text(driver, "Sign in with Kestrova");
    wait_for_text(driver, "Waiting for browser sign-in");
    keep_screen("flow_login_waiting");

    // The link went through the desktop's default browser, carrying the session the page started.
    std::vector<std::string> opened;
    // The assignment inside the condition keeps the latest reading, so `opened` holds the list
    // that ended the wait. ASSERT leaves the test when it stayed empty, which the call of front()
    // below relies on.
    ASSERT_TRUE(eventually([&] { return !(opened = FakeBrowser::opened(first.home())).empty(); }, kUserWait))
        << "the browser was never asked to open the sign-in page";
    const auto& url = opened.front();
    EXPECT_TRUE(url.starts_with(fake_backend::site_base() + "/desktop-login/?session=")) << url;
    const auto session_id = query_value(url, "session");
    const auto starts = backend.requests("POST", "/wp-json/wp/v2/desktop-auth/start");
    ASSERT_EQ(starts.size(), 1u);
    // A PKCE S256 challenge is a 32-byte SHA-256 digest in unpadded base64url: 256 bits at 6 bits
    // a character need 43 characters. A missing field reads as "" and fails here with size 0
    // instead of throwing.
    EXPECT_EQ(starts[0].json().value("code_challenge", "").size(), 43u);
    EXPECT_EQ(starts[0].header("x-api-key"), kApiKey) << "the transport did not add the API key";
    // Plays the user's part in the browser. The session id comes from the opened link, not from
    // the start request, so this also shows that the link names a session the backend knows.
    ASSERT_TRUE(backend.complete_session(session_id, kAria)) << session_id;

    // The poll picks the completion up (the fake checks each poll's verifier against the challenge).
    driver.wait_for("location.hash === '#/servers'", kUserWait);
    // Read after the route has changed, when the sign-in is through. The defaults "" and 0 turn a
    // missing field into a failed comparison.
    const auto state = read_json(first.data_dir() / "state.json");
    EXPECT_EQ(state.value("authBackendUrl", ""), fake_backend::site_base()) << state.dump();
    EXPECT_EQ(read_json(first.data_dir() / "user.json").value("id", 0LL), kAria);
    keep_screen("flow_signed_in");
    // Ends the first run before another program starts on the same home, where both would work on
    // the same state.json and user.json.
    driver.delete_session();

    // A new start restores the user, refreshes the profile with the stored token and reports the
    // user in its heartbeat.
    backend.clear_requests();
    {
        // The request log was cleared just before, so the profile request and the heartbeat found
        // below aren't left over from the first run. The enclosing block destroys `second` before
        // the third run takes over the home.
        AppSession second(app_options(backend, same_home(first)));
        second.wait_for_version();
        // A wait that runs out throws. Turning that into a non-fatal failure lets the request
        // checks below still run and show how far the start got.
        EXPECT_NO_THROW(second.driver().wait_for("location.hash === '#/servers'", kUserWait));
        const auto profile = backend.wait_for_request(
            [](const RecordedRequest& r) { return r.path == "/wp-json/wp/v2/users/42"; }, 20s);
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->header("authorization"), "Bearer fake-token-aria-42");
        // Heartbeats without a user id read as 0 and are passed over, so one sent before the user
        // is restored doesn't fail the test; some heartbeat within the time has to carry 42.
        EXPECT_TRUE(heartbeat(backend, [](const Json& body) { return body.value("user_id", 0LL) == kAria; }))
            << "no heartbeat named the signed-in user";
    }

    // A profile the backend refuses (403) signs the user out at the next start.
    backend.script("GET", "/wp-json/wp/v2/users/42", 403, {{"code", "rest_forbidden"}});
    // Starts after the 403 is scripted, since the profile is requested during the start. The
    // stored user is still on disk at this point, so the program begins as if signed in.
    AppSession third(app_options(backend, same_home(first)));
    third.wait_for_version();
    EXPECT_NO_THROW(third.driver().wait_for(kLoginPage, kUserWait));
    // Polled on its own: the sign-in page being visible doesn't prove that the file has already
    // been removed.
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(first.data_dir() / "user.json"); }, kUserWait));
}

TEST(SignInFlow, GuestIsRestoredFromTheFlagAloneAndSendsNoUserId) {
    FakeBackend backend(backend_options(kApiKey));
    AppSession first(app_options(backend));
    first.wait_for_version();
    auto& driver = first.driver();
    driver.wait_for(kLoginPage, kUserWait);
    click_text(driver, "Continue as guest");
    driver.wait_for("location.hash === '#/servers'", kUserWait);
    // The flag is what the second run has to go by, as the next check makes sure that no user.json
    // exists.
    EXPECT_EQ(read_json(first.data_dir() / "state.json").value("guestMode", false), true);
    EXPECT_FALSE(std::filesystem::exists(first.data_dir() / "user.json")) << "the guest must never be stored";
    driver.delete_session();

    // Without this a heartbeat of the first run could answer the wait below and say nothing about
    // the restored guest.
    backend.clear_requests();
    AppSession second(app_options(backend, same_home(first)));
    second.wait_for_version();
    EXPECT_NO_THROW(second.driver().wait_for("location.hash === '#/servers'", kUserWait));
    // Accepts whichever heartbeat comes. A condition asking for a body without user_id would pass
    // over a wrong heartbeat and hide the mistake that the next check looks for.
    const auto beat = heartbeat(backend, [](const Json&) { return true; });
    ASSERT_TRUE(beat) << "no heartbeat after the start";
    EXPECT_FALSE(beat->json().contains("user_id")) << beat->body;
    EXPECT_TRUE(beat->json()["uuid"].is_string()) << beat->body;
    // Looked at after a heartbeat has arrived, so the log belongs to a program that is already
    // talking to the backend and isn't merely still empty.
    EXPECT_TRUE(backend.requests("GET", "/wp-json/wp/v2/users/42").empty());
}

TEST(ServersFlow, AddEditAndDeleteAServerOfARealGameFolder) {
    FakeBackend backend(backend_options(kApiKey));
    AppSession app(guest_with_game(backend));
    app.wait_for_version();
    auto& driver = app.driver();
    driver.wait_for("document.querySelector('[data-testid=\"servers-empty\"]')", kUserWait);
    keep_screen("flow_servers_empty");
    const auto folder = game_folder(app.home());
    const auto exe = folder / "Wow.exe";

    // Add: client type, name, expansion, and the executable through the native file chooser.
    click_text(driver, "Add Server");
    wait_for_text(driver, "Choose the client this private server uses.");
    keep_screen("flow_add_server_client");
    ASSERT_TRUE(click(driver, ".client-card"));
    fill(driver, "#server-name", "Northrend");
    choose_option(driver, "server-expansion", "Wrath of the Lich King");
    // Has to be counted before "Browse" is clicked: the chooser is recognised as a window above
    // this number, and a count that already included it would leave the helper waiting for one
    // more.
    const int windows = mapped_top_level_windows();
    click_in_dialog(driver, "Browse");
    ASSERT_EQ(choose_file_in_dialog(windows, exe), "");
    // The message is the answer to the check of the chosen file. Waiting for it means the form is
    // submitted with a game that has been recognised.
    wait_for_text(driver, "This executable matches Wrath of the Lich King.");
    keep_screen("flow_add_server_form");
    click_in_dialog(driver, "Add Server");
    wait_for_text(driver, "Your server instance was created");
    keep_screen("flow_server_created");

    Json stored = read_json(guest_servers_file(app.data_dir()));
    ASSERT_EQ(stored["servers"].size(), 1u) << stored.dump();
    // Only the client type, the name, the expansion and the executable were entered. "wotlk"
    // stands for the chosen expansion, s_dir is the parent of the executable, and the realm list
    // is the one guest_with_game wrote into the folder.
    const auto server = stored["servers"][0];
    EXPECT_EQ(server["s_name"], "Northrend");
    EXPECT_EQ(server["s_version"], "wotlk");
    EXPECT_EQ(server["s_path"], exe.string());
    EXPECT_EQ(server["s_dir"], folder.string());
    EXPECT_EQ(server["s_realmlist"], "logon.old.test") << "the realm list was not detected from Data/enUS";

    click_text(driver, "Continue");
    EXPECT_NO_THROW(driver.wait_for("location.hash === '#/server/0'", kUserWait));

    // Edit the realm list: the game's files change on disk.
    driver.execute("location.hash = '#/servers'; return true;");
    driver.wait_for("document.querySelector('[data-testid=\"server-card-menu\"]')", kUserWait);
    ASSERT_TRUE(click(driver, "[data-testid=server-card-menu]"));
    click_text(driver, "Edit Server");
    // The dialog has to show the stored address before anything is typed, or its loading could
    // still replace the new text.
    driver.wait_for("document.getElementById('edit-server-realmlist')?.value === 'logon.old.test'", kUserWait);
    wait_for_text(driver, "This executable matches Wrath of the Lich King.");
    // Keys of the file chooser still on their way to the window can land in the field; type until it holds.
    const std::string typed = "return document.getElementById('edit-server-realmlist').value === 'logon.new.test';";
    // The condition is read before each attempt, so nothing is typed once the field holds the
    // value. The result of eventually() can be dropped, because the loop asks again; five attempts
    // of up to 2 seconds give about 10 seconds, and the ASSERT behind the loop decides.
    for (int attempt = 0; attempt < 5 && !driver.execute(typed).get<bool>(); ++attempt) {
        fill(driver, "#edit-server-realmlist", "logon.new.test");
        eventually([&] { return driver.execute(typed).get<bool>(); }, 2s);
    }
    ASSERT_TRUE(driver.execute(typed).get<bool>());
    keep_screen("flow_edit_server");
    click_in_dialog(driver, "Save Changes");
    wait_for_text(driver, "Server updated successfully!");
    // Compares the whole file, so a second line or a missing line end fails as well.
    EXPECT_EQ(testing::read_file(folder / "Data" / "enUS" / "realmlist.wtf"), "set realmlist logon.new.test\n");
    // One save has to do three things to this file: put the new address under portal, have no
    // realmList setting in it, and keep ffxDeath, which the edit didn't touch.
    const auto config = testing::read_file(folder / "WTF" / "Config.wtf");
    EXPECT_NE(config.find("SET portal \"logon.new.test\""), std::string::npos) << config;
    EXPECT_EQ(config.find("SET realmList"), std::string::npos) << config;
    EXPECT_NE(config.find("SET ffxDeath \"1\""), std::string::npos) << "other settings must stay: " << config;
    // The stored record must follow the game's files, or the program would show a different
    // address from the one the game uses.
    EXPECT_EQ(read_json(guest_servers_file(app.data_dir()))["servers"][0]["s_realmlist"], "logon.new.test");

    // Delete: the record goes, the game folder stays.
    ASSERT_TRUE(click(driver, "[data-testid=server-card-menu]"));
    click_text(driver, "Delete server");
    // Choosing the menu entry only asks; the record goes with the second click, on the confirm
    // button.
    driver.wait_for("document.querySelector('[data-testid=\"confirm-delete-server\"]')", kUserWait);
    ASSERT_TRUE(click(driver, "[data-testid=confirm-delete-server]"));
    driver.wait_for("document.querySelector('[data-testid=\"servers-empty\"]')", kUserWait);
    // A missing "servers" key would read as null, which doesn't equal an empty array, so the key
    // has to stay when the last server goes.
    EXPECT_EQ(read_json(guest_servers_file(app.data_dir()))["servers"], Json::array());
    EXPECT_TRUE(std::filesystem::exists(exe));
}

// Game A is answered; then game B is typed, Enter pressed and "Add Server" clicked at once, so the
// click lands while B is checked. The new server must be B's, with B's realm list.
TEST(ServersFlow, AddingWhileANewPathIsCheckedStoresThatPathsGame) {
    FakeBackend backend(backend_options(kApiKey));
    // The two folders differ in their realm lists, logon.old.test and logon.outland.test, which
    // makes a record mixed from both games visible.
    AppSession app(guest_with_game(backend, [](const std::filesystem::path& home) {
        make_game_folder(home / "Games" / "Outland", "logon.outland.test");
    }));
    app.wait_for_version();
    auto& driver = app.driver();
    driver.wait_for("document.querySelector('[data-testid=\"servers-empty\"]')", kUserWait);
    const auto first = game_folder(app.home()) / "Wow.exe";
    const auto second = app.home() / "Games" / "Outland" / "Wow.exe";

    click_text(driver, "Add Server");
    wait_for_text(driver, "Choose the client this private server uses.");
    ASSERT_TRUE(click(driver, ".client-card"));
    fill(driver, "#server-name", "Outland");
    choose_option(driver, "server-expansion", "Wrath of the Lich King");
    fill(driver, "#server-game-path", first.string());
    // fill() only types the path; the Enter event asks for the check. It bubbles so that a handler
    // on an enclosing element receives it too.
    driver.execute("document.getElementById('server-game-path').dispatchEvent("
                   "new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); return true;");
    // The answer for the first game must have arrived, so that the form holds its details when the
    // path changes. Those are the details that must not end up in the new record.
    wait_for_text(driver, "This executable matches Wrath of the Lich King.");

    // One script: no answer of the native side can come in between.
    const auto clicked = driver.execute(
        "const path = " + Json(second.string()).dump() + ";"
        "const field = document.getElementById('server-game-path');"
        "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, path);"
        "field.dispatchEvent(new Event('input', { bubbles: true }));"
        "field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));"
        "const add = [...document.querySelectorAll('[role=dialog] button')]"
        "  .find((b) => b.textContent.trim() === 'Add Server');"
        "if (!add || add.disabled) return false;"
        "add.click();"
        "return true;");
    // The script answers false when the dialog's button is missing or disabled. It sets the path
    // through the prototype's setter, past any `value` property defined on the element itself, and
    // dump() makes the path a quoted and escaped string literal.
    ASSERT_TRUE(clicked.get<bool>()) << "the button was not there to press while the path was checked";
    wait_for_text(driver, "Your server instance was created");

    const Json stored = read_json(guest_servers_file(app.data_dir()));
    ASSERT_EQ(stored["servers"].size(), 1u) << stored.dump();
    const auto server = stored["servers"][0];
    // With the first game's answer s_dir would end in Northrend and the realm list would be
    // logon.old.test. The version is wotlk for either game, so it can't tell them apart.
    EXPECT_EQ(server["s_path"], second.string());
    EXPECT_EQ(server["s_dir"], second.parent_path().string());
    EXPECT_EQ(server["s_realmlist"], "logon.outland.test");
    EXPECT_EQ(server["s_version"], "wotlk");
}

// Seven sessions of one executable, a Sunday and a Monday, two realm lists.
constexpr const char* kSessions = R"([
  {"startTime": "2026-03-01T10:00:00.000Z", "endTime": "2026-03-01T11:30:00.000Z", "durationMinutes": 90, "realmlist": "logon.old.test"},
  {"startTime": "2026-03-02T10:00:00.000Z", "endTime": "2026-03-02T10:30:00.000Z", "durationMinutes": 30, "realmlist": "logon.old.test"},
  {"startTime": "2026-03-03T10:00:00.000Z", "endTime": "2026-03-03T10:45:00.000Z", "durationMinutes": 45, "realmlist": "logon.other.test"},
  {"startTime": "2026-03-04T10:00:00.000Z", "endTime": "2026-03-04T11:00:00.000Z", "durationMinutes": 60, "realmlist": ""},
  {"startTime": "2026-03-05T10:00:00.000Z", "endTime": "2026-03-05T10:20:00.000Z", "durationMinutes": 20, "realmlist": "logon.old.test"},
  {"startTime": "2026-03-06T10:00:00.000Z", "endTime": "2026-03-06T12:00:00.000Z", "durationMinutes": 120, "realmlist": "logon.old.test"},
  {"startTime": "2026-03-08T10:00:00.000Z", "endTime": "2026-03-08T10:15:00.000Z", "durationMinutes": 15, "realmlist": "logon.old.test"}
])";

TEST(ServersFlow, StatisticsOfRecordedSessionsAndGameModifications) {
    FakeBackend backend(backend_options(kApiKey));
    AppSession app(guest_with_game(backend, [](const std::filesystem::path& home) {
        const auto folder = game_folder(home);
        testing::write_file(folder / "GameSessions" / "sessions.json", kSessions);
        // The id is repeated in the route opened below. The two have to match, or the route would
        // name no stored server.
        write_guest_servers_file(home, Json::array({guest_server_record("3f1c2a9e-5b7d-4c11-9a0e-7d2b6c4e8f10", "Northrend",
                                                                        folder / "Wow.exe", "logon.old.test")}));
    }));
    app.wait_for_version();
    auto& driver = app.driver();
    driver.wait_for("document.querySelector('[data-testid=\"server-card\"]')", kUserWait);
    keep_screen("flow_servers_list");
    const auto folder = game_folder(app.home());

    // The statistics and modifications open from the server page's menu.
    driver.execute("location.hash = '#/server/3f1c2a9e-5b7d-4c11-9a0e-7d2b6c4e8f10'; return true;");
    driver.wait_for("document.querySelector('[data-testid=\"server-page-menu\"]')", kUserWait);
    ASSERT_TRUE(click(driver, "[data-testid=server-page-menu]"));
    click_text(driver, "Gameplay sessions");
    wait_for_text(driver, "All Game Sessions");
    // The durations add up to 90 + 30 + 45 + 60 + 20 + 120 + 15 = 380. Leaving out the session
    // without a realm list (60) gives 320, and leaving out the one on logon.other.test (45) gives
    // 335; both would show 5 hours, so the 6 proves that they count.
    wait_for_text(driver, "Total Playtime");
    // 380 minutes: six whole hours; six cards of the seven until "Load More".
    EXPECT_TRUE(shows_text(driver, "Total Playtime 6 hours"));
    // Waits for the drawing areas to exist, so that the picture isn't taken of a dialog without
    // them.
    driver.wait_for("document.querySelectorAll('[role=dialog] canvas').length >= 2", kUserWait);
    keep_screen("flow_sessions_all");
    const std::string cards = "return document.querySelectorAll('[role=dialog] .session-card').length;";
    EXPECT_EQ(driver.execute(cards), 6) << "visible session cards before Load More";
    click_in_dialog(driver, "Load More");
    // every() also holds when there are no buttons at all, so the count of 7 below is what shows
    // that the list is still there and complete.
    EXPECT_NO_THROW(driver.wait_for(
        "[...document.querySelectorAll('[role=dialog] button')].every((b) => b.textContent.trim() !== 'Load More')", kUserWait));
    EXPECT_EQ(driver.execute(cards), 7);

    // Clearing asks first, then empties the file beside the executable.
    click_in_dialog(driver, "Clear All");
    wait_for_text(driver, "Are you sure?");
    click_in_dialog(driver, "Delete");
    wait_for_text(driver, "No sessions found!");
    // Clearing leaves the file in place with an empty list. It is read after the page reports no
    // sessions.
    EXPECT_EQ(read_json(folder / "GameSessions" / "sessions.json"), Json::array());
    keep_screen("flow_sessions_empty");
    click_in_dialog(driver, "Close");

    // Game modifications read and rewrite WTF/Config.wtf.
    ASSERT_TRUE(click(driver, "[data-testid=server-page-menu]"));
    click_text(driver, "Game modifications");
    wait_for_text(driver, "Glow Effects");
    keep_screen("flow_modifications");
    // The checkboxes have to exist before their state is read: getElementById would give null and
    // the script would fail.
    driver.wait_for("document.getElementById('mod-ffxGlow')", kUserWait);
    // One box on and one off shows that the states follow the file and aren't a common default.
    EXPECT_EQ(driver.execute("return document.getElementById('mod-ffxDeath').checked;"), true)
        << "Death Effects is on in the game folder's Config.wtf";
    EXPECT_EQ(driver.execute("return document.getElementById('mod-ffxGlow').checked;"), false);
    ASSERT_TRUE(click(driver, "#mod-ffxGlow"));
    // The click alone writes the setting, with no save button, so the file is polled. The text
    // after << is read again only on failure and shows what the file held then.
    EXPECT_TRUE(eventually(
        [&] { return testing::read_file(folder / "WTF" / "Config.wtf").find("SET ffxGlow \"1\"") != std::string::npos; },
        kUserWait))
        << testing::read_file(folder / "WTF" / "Config.wtf");
}

}  // namespace
}  // namespace kestrova::e2e
