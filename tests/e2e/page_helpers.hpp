#pragma once
// Driving the page by what the user sees: visible texts and roles rather than component internals.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "backend_helpers.hpp"
#include "support/app_session.hpp"

namespace kestrova::e2e {

using namespace std::chrono_literals;

// How long a wait for what the user would see lasts by default: generous, so a machine busy with
// other work is slow rather than failing.
inline constexpr std::chrono::milliseconds kUserWait = 30s;

// Polls `condition` until it holds; answers whether it did before `timeout`.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// What the page shows, for failure messages.
std::string page_text(WebDriverClient& driver);

// How many elements match `selector`.
int count_of(WebDriverClient& driver, const std::string& selector);

// Clicks the first element matching `selector`; false when there is none.
bool click(WebDriverClient& driver, const std::string& selector);

// Waits until an enabled element matching `selector` shows exactly `text` (trimmed), then clicks it.
void click_text(WebDriverClient& driver, const std::string& text, const std::string& selector = "button",
                std::chrono::milliseconds timeout = kUserWait);

// Waits until the page (dialogs included) shows `text`.
void wait_for_text(WebDriverClient& driver, const std::string& text, std::chrono::milliseconds timeout = kUserWait);
bool shows_text(WebDriverClient& driver, const std::string& text);

// Opens the page's select control `input_id` and picks the option with this label.
void choose_option(WebDriverClient& driver, const std::string& input_id, const std::string& label);

// Types into the form control that `selector` names, as React's change tracking expects, once it is
// on the page and until it holds the text: a control put on the page anew (a dialog mounted again) or
// drawn again from an older state is filled again instead of being left empty.
void fill(WebDriverClient& driver, const std::string& selector, const std::string& value);

// Keeps the X screen as <artifacts>/<name>.png (see artifact_dir()). WebDriver's own screenshot waits
// for a rendering update that does not always come under Xvfb, and stalls while the page animates.
void keep_screen(const std::string& name);

// Environment of a second start on the same HOME as `first`.
AppSession::Options same_home(const AppSession& first, AppSession::Options options = {});

// The program reaching the fake backend under the service's host names.
AppSession::Options with_backend(const fake_backend::FakeBackend& backend, AppSession::Options base = {});

// The program with the fake backend, its API key (kApiKey) and the fake browser in its HOME.
AppSession::Options app_options(const fake_backend::FakeBackend& backend, AppSession::Options base = {});

// The JSON in `file`; null when it is missing or not JSON.
Json read_json(const std::filesystem::path& file);

// Whether the web view's stored site data under `data_dir` (its local storage files, write-ahead log
// included) holds `text`.
bool site_data_holds(const std::filesystem::path& data_dir, std::string_view text);

// A game installation with a real PE Wow.exe of version 3.3.5 whose realmlist names `realmlist`
// (tests/support/make_game_folder.sh); throws when the script fails.
void make_game_folder(const std::filesystem::path& folder, const std::string& realmlist);

// The program's data folder in a test HOME.
std::filesystem::path app_data_dir(const std::filesystem::path& home);

// The guest's servers file in the program's data folder `data_dir`.
std::filesystem::path guest_servers_file(const std::filesystem::path& data_dir);

// A guest's server record for the game at `exe`, with the default image and no logo.
Json guest_server_record(const std::string& id, const std::string& name, const std::filesystem::path& exe,
                         const std::string& realmlist, const std::string& version = "wotlk");

// The guest's servers file under `home`, listing `records`.
void write_guest_servers_file(const std::filesystem::path& home, const Json& records);

// Marks the first set-up done and guest mode chosen under `home`, so the program starts as a guest.
void start_as_guest(const std::filesystem::path& home);

}  // namespace kestrova::e2e
