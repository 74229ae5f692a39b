// An update killed while it unpacks (a crash, a power cut, a closed lid look the same): the next
// start, on the same HOME, finds the addon whole on disk with a record naming the version there.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <optional>
#include <thread>

#include "addon_flow_helpers.hpp"
#include "backend_data.hpp"
#include "support/process_table.hpp"
#include "support/temp_dir.hpp"

namespace kestrova::e2e {
namespace {

namespace fs = std::filesystem;
using fake_backend::FakeBackend;

const GameServer kNorthrend{"northrend-1", "Northrend", {}};

// Enough small files that unpacking them takes the app seconds, not milliseconds.
constexpr int kArchiveFiles = 20000;

std::size_t files_below(const fs::path& folder) {
    std::size_t count = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec)) ++count;
    }
    return count;
}

// Raid Timers 3.1.0 with thousands of files beside its .toc.
std::string large_release() {
    testing::TempDir source;
    const auto addon = source.path() / "RaidTimers";
    testing::write_file(addon / "RaidTimers.toc", "## Interface: 30300\n## Title: Raid Timers\n## Version: 3.1.0\nRaidTimers.lua\n");
    testing::write_file(addon / "RaidTimers.lua", "RaidTimers = { version = \"3.1.0\" }\n");
    for (int i = 0; i < kArchiveFiles; ++i) {
        testing::write_file(addon / "media" / ("part" + std::to_string(i) + ".lua"), "-- part " + std::to_string(i) + "\n");
    }
    return fake_backend::zip_fixture_folder(source.path());
}

TEST(AddonsFlow, AnUpdateKilledWhileUnpackingLeavesTheAddonWholeAtTheNextStart) {
    FakeBackend backend(backend_options());
    ASSERT_TRUE(backend.publish_addon_release("wotlk-addons", 104, "3.1.0", "RaidTimers-3.1.0.zip"));
    const auto archive = large_release();
    backend.script("GET", "/wp-content/uploads/addons/RaidTimers-3.1.0.zip",
                   [archive](const httplib::Request&, httplib::Response& res) { res.set_content(archive, "application/zip"); });

    std::optional<AppSession> first;
    first.emplace(guest_with_servers(with_backend(backend), {kNorthrend}, [](const fs::path& home) {
        place_installed_addon(game_of(home, kNorthrend), "RaidTimers", 104, {"RaidTimers"}, "RaidTimers.zip", "3.0.0");
    }));
    first->wait_for_version();
    const auto game = game_of(first->home(), kNorthrend);
    const auto addons = addons_dir(game);
    const auto installed = snapshot(addons);
    {
        auto& driver = first->driver();
        open_server(driver, kNorthrend.id);
        driver.wait_for("document.querySelectorAll('tr.my-addon-row').length === 1", kUserWait);
        EXPECT_TRUE(eventually([&] { return row_status(driver, "Raid Timers") == "Update"; }, kUserWait));
        const pid_t program = program_below(first->driver_pid(), app_binary());
        ASSERT_NE(program, 0) << "the program's process was not found";

        click_in_item(driver, "tr.my-addon-row", "Raid Timers", "Update");
        // The old folder is aside and the new one is being unpacked: the app is killed then.
        ASSERT_TRUE(eventually([&] { return files_below(addons / "RaidTimers" / "media") > 0; }, 60s))
            << "the update never began to unpack";
        ::kill(program, SIGKILL);
        ASSERT_TRUE(eventually([&] { return !alive(program); }, 10s));
        EXPECT_LT(files_below(addons / "RaidTimers" / "media"), static_cast<std::size_t>(kArchiveFiles))
            << "the kill came after the unpacking; the window it should test was missed";
    }

    // Started again on the same HOME; My Addons scans the folder.
    AppSession second(with_backend(backend, same_home(*first)));
    second.wait_for_version();
    auto& driver = second.driver();
    open_server(driver, kNorthrend.id);
    driver.wait_for("document.querySelectorAll('tr.my-addon-row').length === 1", kUserWait);
    EXPECT_TRUE(eventually([&] { return row_status(driver, "Raid Timers") == "Update"; }, kUserWait))
        << row_status(driver, "Raid Timers");
    keep_screen("addons_update_killed_next_start");
    // The half-unpacked new folder goes by the trash, which empties in the background.
    EXPECT_TRUE(eventually([&] { return snapshot(addons) == installed; }, kUserWait))
        << "the installed version is not whole again: " << snapshot(addons).size() << " files";
    const auto tracking = testing::read_file(addons / "RaidTimers" / "RaidTimers.kestrova");
    EXPECT_NE(tracking.find("WordPressVersion: 3.0.0"), std::string::npos) << tracking;
    EXPECT_TRUE(eventually([&] { return entries(game / "Interface" / ".kestrova-undo").empty(); }, kUserWait))
        << "an undo batch was left behind";
}

}  // namespace
}  // namespace kestrova::e2e
