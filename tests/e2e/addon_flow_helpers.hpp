#pragma once
// Set-up and page steps of the addon flows: game folders with servers in the guest's store,
// addons placed as an earlier install left them, and clicks inside one addon's card or row.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fake_backend.hpp"
#include "page_helpers.hpp"

namespace kestrova::e2e {

struct GameServer {
    std::string id;
    std::string name;
    std::filesystem::path folder;
};

// The realmlist of the generated game folders and of their servers.
inline constexpr const char* kRealmlist = "logon.northrend.test";

// The guest's servers.json in the data folder under `home`, listing `servers` (expansion wotlk).
void write_guest_servers(const std::filesystem::path& home, const std::vector<GameServer>& servers);

std::filesystem::path addons_dir(const std::filesystem::path& game);

// The game folder of `server` under `home`: HOME/Games/<name>.
std::filesystem::path game_of(const std::filesystem::path& home, const GameServer& server);

// `base` started as a guest with one generated game folder per server in its store; `prepare`
// (after base's own preparation) places addons before the start.
AppSession::Options guest_with_servers(AppSession::Options base, std::vector<GameServer> servers,
                                       std::function<void(const std::filesystem::path& home)> prepare = {});

// Copies the fixture addon folder tests/fixtures/backend/addons/<fixture>/ into AddOns and writes
// the tracking file an install of catalogue id `id` would have left in its main folder.
void place_installed_addon(const std::filesystem::path& game, const std::string& fixture, long long id,
                           const std::vector<std::string>& folders, const std::string& filename,
                           const std::string& version);

// Every regular file below `folder`: relative path → bytes.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder);

// The names in `folder` (none when it is missing).
std::vector<std::string> entries(const std::filesystem::path& folder);

// Shows the server page of `server_id` and waits for its addons page.
void open_server(WebDriverClient& driver, const std::string& server_id);
void open_tab(WebDriverClient& driver, const std::string& label);

// Clicks, inside the first element matching `item` whose ".addon-title" reads `title`, the enabled
// button whose text or aria-label is `label`; waits for it first.
void click_in_item(WebDriverClient& driver, const std::string& item, const std::string& title,
                   const std::string& label, std::chrono::milliseconds timeout = 10s);

// The text of the status cell of the My Addons row of `title` ("" when there is no such row).
std::string row_status(WebDriverClient& driver, const std::string& title);

// Types `term` into Browse's search until the list holds a single card (a search typed while the
// tab still settles can be dropped, so it is typed again); false when it never does in `timeout`.
bool search_browse_for_one(WebDriverClient& driver, const std::string& term, std::chrono::milliseconds timeout);

// wait_for_text whose time-out names what the page showed instead.
void expect_text(WebDriverClient& driver, const std::string& text, std::chrono::milliseconds timeout = 10s);

// The form fields of a recorded admin-ajax.php counter call.
std::map<std::string, std::string> form_of(const fake_backend::RecordedRequest& request);

}  // namespace kestrova::e2e
