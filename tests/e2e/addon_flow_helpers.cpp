/*
 * Builds a guest's home directory for the addon flows, then drives the addon pages in it through
 * WebDriver. Set-up hangs on the session's prepare_home hook: game folders are generated first,
 * the server list and guest state are written next, and a test's own hook runs last, so it can
 * place addons into folders that already exist. The page steps wait for the page to show the
 * expected state, because it renders on its own time. The folder listings and snapshots let a test
 * compare the disk before and after a flow.
 */
#include "addon_flow_helpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "support/temp_dir.hpp"
#include "ui_screenshot.hpp"

namespace kestrova::e2e {

namespace fs = std::filesystem;

fs::path game_of(const fs::path& home, const GameServer& server) { return home / "Games" / server.name; }

AppSession::Options guest_with_servers(AppSession::Options base, std::vector<GameServer> servers,
                                       std::function<void(const fs::path& home)> prepare) {
    // Taken out before the field is overwritten, because the new hook has to call the earlier one
    // first.
    auto previous = std::move(base.prepare_home);
    // The lambda owns its copies and is mutable because the loop fills in `folder` on them. The
    // caller's GameServer values keep their folder unset, so tests ask game_of for the path.
    base.prepare_home = [previous, servers, prepare](const fs::path& home) mutable {
        if (previous) previous(home);
        for (auto& server : servers) {
            server.folder = game_of(home, server);
            make_game_folder(server.folder, kRealmlist);
        }
        write_guest_servers(home, servers);
        if (prepare) prepare(home);
    };
    return base;
}

void write_guest_servers(const fs::path& home, const std::vector<GameServer>& servers) {
    Json list = Json::array();
    for (const auto& server : servers) {
        // `folder` has to be filled in by now; an empty one would record the bare relative path
        // "Wow.exe".
        list.push_back(guest_server_record(server.id, server.name, server.folder / "Wow.exe", kRealmlist));
    }
    write_guest_servers_file(home, list);
    start_as_guest(home);
}

fs::path addons_dir(const fs::path& game) { return game / "Interface" / "AddOns"; }

void place_installed_addon(const fs::path& game, const std::string& fixture, long long id,
                           const std::vector<std::string>& folders, const std::string& filename,
                           const std::string& version) {
    const fs::path source = fs::path(KESTROVA_BACKEND_FIXTURES) / "addons" / fixture;
    fs::create_directories(addons_dir(game));
    // Copies what is inside the fixture folder, not the folder itself, so QuestTracker/ in the
    // fixture ends up as AddOns/QuestTracker/. Files already in AddOns that the fixture lacks stay
    // there.
    fs::copy(source, addons_dir(game), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::string joined;
    for (const auto& folder : folders) joined += (joined.empty() ? "" : ",") + folder;
    // `folders` must hold at least one name. The first is the main folder, and the tracking file
    // takes its name: AddOns/RaidTimers/RaidTimers.kestrova.
    const auto& main = folders.front();
    testing::write_file(addons_dir(game) / main / (main + ".kestrova"),
                        "ID: " + std::to_string(id) + "\nFolders: " + joined + "\nFilename: " + filename +
                            "\nWordPressVersion: " + version + "\nBackendVersion: " + version +
                            "\nUpdatedAt: 2025-01-01T00:00:00.000Z");
}

std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    if (!fs::is_directory(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Directories are not recorded, so an empty subfolder makes no difference when two
        // snapshots are compared.
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), folder).generic_string()] = testing::read_file(entry.path());
        }
    }
    return files;
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty range instead of an
    // exception. The names are sorted below because directory order is unspecified.
    for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void open_server(WebDriverClient& driver, const std::string& server_id) {
    driver.execute("location.hash = arguments[0]; return true;", Json::array({"#/server/" + server_id}));
    driver.wait_for("document.querySelector('[data-testid=\"addons-page\"]')", kUserWait);
}

void open_tab(WebDriverClient& driver, const std::string& label) {
    click_text(driver, label, "[role=tab]");
    // dump() turns the label into a quoted script string. Waiting for aria-selected keeps the next
    // step from acting on the previous tab.
    driver.wait_for("[...document.querySelectorAll('[role=tab]')].some((t) => t.textContent.trim() === " +
                        Json(label).dump() + " && t.getAttribute('aria-selected') === 'true')",
                    kUserWait);
}

void click_in_item(WebDriverClient& driver, const std::string& item, const std::string& title,
                   const std::string& label, std::chrono::milliseconds timeout) {
    // Shared by the wait and the click, so the button is looked up afresh for the click and a row
    // rendered again in between does no harm. A missing item leaves `button` falsy, and the wait
    // goes on.
    const std::string find = "const item = [...document.querySelectorAll(" + Json(item).dump() +
                             ")].find((n) => n.querySelector('.addon-title')?.textContent.trim() === " +
                             Json(title).dump() +
                             ");"
                             "const button = item && [...item.querySelectorAll('button')].find((b) => !b.disabled && "
                             "(b.textContent.trim() === " +
                             Json(label).dump() + " || b.getAttribute('aria-label') === " + Json(label).dump() + "));";
    driver.wait_for("(() => {" + find + " return !!button; })()", timeout);
    driver.execute(find + " button.click(); return true;");
}

std::string row_status(WebDriverClient& driver, const std::string& title) {
    // The status is read from the third cell, so this depends on the column order of the table.
    return driver
        .execute(R"JS(
            const row = [...document.querySelectorAll('tr.my-addon-row')]
                .find((r) => r.querySelector('.addon-title')?.textContent.trim() === arguments[0]);
            return row ? row.children[2].textContent.trim() : '';
        )JS",
                 Json::array({title}))
        .get<std::string>();
}

bool search_browse_for_one(WebDriverClient& driver, const std::string& term, std::chrono::milliseconds timeout) {
    return eventually(
        [&] {
            // Emptied first so that a retry changes the text again; each try then gives the list
            // up to 4 seconds to settle on one card.
            fill(driver, ".browse-search", "");
            fill(driver, ".browse-search", term);
            return eventually([&] { return count_of(driver, ".addon-list .addon-card") == 1; }, 4s);
        },
        timeout);
}

void expect_text(WebDriverClient& driver, const std::string& text, std::chrono::milliseconds timeout) {
    try {
        wait_for_text(driver, text, timeout);
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string(error.what()) + "\nthe page showed:\n" + page_text(driver));
    }
}

std::map<std::string, std::string> form_of(const fake_backend::RecordedRequest& request) {
    httplib::Params params;
    httplib::detail::parse_query_text(request.body, params);
    // Params may repeat a key but the map may not, so a repeated field ends up as a single entry.
    return {params.begin(), params.end()};
}

}  // namespace kestrova::e2e
