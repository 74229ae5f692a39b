// A catalogue install in the real program while the fake backend sends the archive slowly: the
// Downloads dialog shows the download rising while it is still running, with or without a length.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "addon_flow_helpers.hpp"
#include "support/temp_dir.hpp"

namespace kestrova::e2e {
namespace {

namespace fs = std::filesystem;
using fake_backend::FakeBackend;

const GameServer kNorthrend{"northrend-1", "Northrend", {}};

// The test fixtures with Loot Ledger grown by a texture that does not compress, so its archive
// (~300 KB) takes a few seconds at the throttled rate.
fs::path grown_fixtures(const fs::path& root) {
    fs::copy(KESTROVA_BACKEND_FIXTURES, root, fs::copy_options::recursive);
    std::mt19937_64 random(29);
    std::string bytes(300'000, '\0');
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        const auto word = random();
        std::memcpy(bytes.data() + i, &word, 8);
    }
    testing::write_file(root / "addons" / "LootLedger" / "LootLedger" / "Backdrop.blp", bytes);
    return root;
}

// The figure of the Loot Ledger row in the Downloads dialog: its downloaded bytes ("123.4 KB") when
// the size is known, else its percent ("12%"); "" while the row shows neither.
std::string shown_figure(WebDriverClient& driver) {
    const auto text = driver.execute(R"JS(
        const row = [...document.querySelectorAll('.download-row')].find((r) => r.textContent.includes('Loot Ledger'));
        return row ? row.textContent : '';)JS").get<std::string>();
    static const std::regex figures(R"(([\d.]+ (?:B|KB|MB)) / [\d.]+ (?:B|KB|MB)|(\d+)%)");
    std::smatch match;
    if (!std::regex_search(text, match, figures)) return {};
    return match[1].matched ? match[1].str() : match[2].str() + "%";
}

class AddonDownloadProgress : public ::testing::TestWithParam<bool> {};

// With a Content-Length the row counts bytes; without one it shows a rising percent.
TEST_P(AddonDownloadProgress, TheDownloadEntryRisesBeforeTheInstallCompletes) {
    const bool with_length = GetParam();
    testing::TempDir fixtures;
    auto options = backend_options();
    options.fixtures = grown_fixtures(fixtures.path() / "backend");
    options.archive_bytes_per_second = 80 * 1024;
    options.archive_without_length = !with_length;
    FakeBackend backend(options);

    const auto app_options = guest_with_servers(with_backend(backend), {kNorthrend});
    AppSession app(app_options);
    app.wait_for_version();
    auto& driver = app.driver();
    open_server(driver, kNorthrend.id);
    open_tab(driver, "Browse Addons");
    driver.wait_for("document.querySelectorAll('.addon-list .addon-card').length > 1", kUserWait);
    ASSERT_TRUE(search_browse_for_one(driver, "ledger", 20s))
        << "the search never left Loot Ledger alone; the page showed:\n" << page_text(driver);

    click_in_item(driver, ".addon-card", "Loot Ledger", "Install");
    ASSERT_TRUE(click(driver, "button[aria-label='Downloads']")) << "no Downloads entry in the sidebar";
    expect_text(driver, "Loot Ledger", 10s);

    // Every distinct byte figure the row shows until the install reports success.
    std::vector<std::string> seen;
    bool installed = false;
    bool kept_screen = false;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!installed && std::chrono::steady_clock::now() < deadline) {
        const auto bytes = shown_figure(driver);
        // From 70 % on the percent is the extraction's, not the download's.
        const bool downloading = !bytes.ends_with("%") || std::stoi(bytes) < 70;
        if (!bytes.empty() && downloading && (seen.empty() || seen.back() != bytes)) seen.push_back(bytes);
        if (seen.size() == 2 && !kept_screen) {
            keep_screen(with_length ? "addon_download_progress_bytes" : "addon_download_progress_percent");
            kept_screen = true;
        }
        installed = shows_text(driver, "Your addon was installed!");
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(installed) << "the install did not finish; the page showed:\n" << page_text(driver);
    EXPECT_GE(std::set<std::string>(seen.begin(), seen.end()).size(), 3u)
        << "the row's figure did not rise while the archive trickled in; seen: " << [&] {
               std::string list;
               for (const auto& figure : seen) list += (list.empty() ? "" : ", ") + figure;
               return list;
           }();
    EXPECT_TRUE(fs::exists(addons_dir(game_of(app.home(), kNorthrend)) / "LootLedger" / "Backdrop.blp"));
}

INSTANTIATE_TEST_SUITE_P(Lengths, AddonDownloadProgress, ::testing::Bool(),
                         [](const auto& length) { return length.param ? "WithLength" : "WithoutLength"; });

}  // namespace
}  // namespace kestrova::e2e
