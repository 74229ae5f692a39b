// Commands whose work grows with what they are given (trees, big files, whole AddOns folders, the
// cache) never run on the thread that delivers the call: in the program that thread is the
// window's. The time they take on big inputs is measured in bench/main_thread_bench.cpp.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "app/command_lanes.hpp"
#include "app/handle_invoke.hpp"
#include "services/game/game_monitor.hpp"
#include "services/setup/setup_ui_state.hpp"
#include "services/updater/update_state.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::write_file;

// Answers by call number, with the thread that gave each one.
class Answers {
  public:
    // The returned function keeps a pointer to this object, so Answers must outlive every call
    // that was given one.
    InvokeResolver resolver(int id) {
        return [this, id](InvokeReply reply) {
            std::lock_guard lock(m_mutex);
            // The thread is recorded at the moment the resolver is called. emplace keeps the first
            // reply for a number, so a test must not use the same id twice.
            m_replies.emplace(id, std::make_pair(std::move(reply), std::this_thread::get_id()));
            m_arrived.notify_all();
        };
    }
    // Returns a copy and leaves the entry in place. An empty result means the limit ran out, so a
    // command that gets stuck fails its test and does not hang the run.
    std::optional<std::pair<InvokeReply, std::thread::id>> wait_for(int id, std::chrono::milliseconds limit = 20s) {
        std::unique_lock lock(m_mutex);
        // The condition is checked before the first wait, so an answer that came in earlier is
        // found at once. It also covers wake-ups caused by other ids.
        if (!m_arrived.wait_for(lock, limit, [&] { return m_replies.contains(id); })) return std::nullopt;
        return m_replies.at(id);
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::map<int, std::pair<InvokeReply, std::thread::id>> m_replies;
};

// <tmp>/games/wow is an installation with a few addons; the data folder lives under <tmp>/xdg.
class HostileMainThread : public ::testing::Test {
  protected:
    // Gone and Staged exist to be used up, one by the delete and the other by the staging. Src is
    // the addon that is copied, read and rewritten.
    void SetUp() override {
        fs::create_directories(game() / "Data");
        fs::create_directories(game() / "WTF");
        write_file(game() / "Wow.exe", "MZ");
        write_file(addons() / "Src/Src.toc", "## Version: 1.0\n");
        write_file(addons() / "Src/a.lua", "print(1)");
        write_file(addons() / "Gone/Gone.toc", "");
        write_file(addons() / "Staged/Staged.toc", "");
        write_file(dir / "xdg/com.kestrova.app/servers.json", R"({"version":1,"servers":[]})");
    }
    fs::path game() const { return dir / "games/wow"; }
    fs::path addons() const { return game() / "Interface/AddOns"; }

    // Hands the call over and returns without waiting for the answer, which is what lets a test
    // queue several calls. A failed ASSERT in here leaves this helper but not the test that called
    // it.
    void call(int id, std::string name, json arguments) {
        ASSERT_TRUE(handle_invoke(Invocation{std::move(name), std::move(arguments), false, answers.resolver(id)},
                                  environment));
    }

    // The order of the members matters: context is built from the four objects above it, and
    // environment from context and runtime.
    testing::TempDir dir;
    testing::ScopedEnv xdg{"XDG_DATA_HOME", (dir / "xdg").c_str()};
    NullEventSink events;
    GameMonitor monitor;
    UpdateState update_state;
    SetupUiState setup_state;
    CommandContext context{events, monitor, update_state, setup_state};
    AsyncRuntime runtime{8};
    InvokeEnvironment environment{command_registry(), context, runtime};
    Answers answers;
};

TEST_F(HostileMainThread, BigInputCommandsRunOffTheCallingThreadInTheFileLane) {
    const std::string addons_dir = addons().string();
    struct Case {
        std::string name;
        json arguments;
    };
    // The arguments are chosen so that each command answers ok, as one refused early would show
    // little about where the work runs. The cases run from top to bottom on the same folders:
    // Src.toc, for instance, is read before its version is changed.
    const Case cases[] = {
        {"fs_copy", {{"sourcePath", (addons() / "Src").string()}, {"destinationPath", (addons() / "Copy").string()}}},
        {"fs_delete", {{"targetPath", (addons() / "Gone").string()}}},
        {"fs_read_base64", {{"filePath", (addons() / "Src/a.lua").string()}}},
        {"fs_read_text", {{"filePath", (dir / "xdg/com.kestrova.app/servers.json").string()}}},
        {"read_wow_text_file", {{"filePath", (addons() / "Src/Src.toc").string()}}},
        {"fs_read_dir", {{"directoryPath", addons_dir}}},
        {"read_wow_dir", {{"directoryPath", addons_dir}}},
        {"fs_read_dir_and_files", {{"directoryPath", (addons() / "Src").string()}}},
        {"fs_write", {{"filePath", (addons() / "Src/b.lua").string()}, {"contents", "print(2)"}}},
        {"write_wow_text_file", {{"filePath", (addons() / "Src/c.lua").string()}, {"contents", "print(3)"}}},
        {"update_toc_version", {{"addonPath", (addons() / "Src").string()}, {"version", "2.0"}}},
        {"save_zip_file", {{"fileName", "Addon.zip"}, {"contents", "UEsDBA=="}}},
        {"scan_addon_folder_metadata", {{"addonsDir", addons_dir}}},
        {"stage_addon_folders_for_undo", {{"addonsDir", addons_dir}, {"folderNames", {"Staged"}}}},
        {"restore_staged_addon_folders", {{"addonsDir", addons_dir}, {"undoId", "1-abcdef12"}}},
        {"purge_staged_addon_folders", {{"addonsDir", addons_dir}, {"undoId", "1-abcdef12"}}},
        {"purge_stale_addon_undo", {{"addonsDir", addons_dir}}},
        {"mark_staged_placement", {{"addonsDir", addons_dir}, {"undoIds", {"1-abcdef12"}}, {"outcome", "finished"}}},
        {"detect_locked_files", {{"folderPath", (addons() / "Src").string()}}},
        {"check_addons_folder_writable", {{"gameDir", game().string()}}},
        {"force_fix_permissions", {{"folderPath", (addons() / "Src").string()}}},
        {"fix_addons_folder_permissions", {{"gameDir", game().string()}}},
        {"get_cache_info", json::object()},
        {"clear_cache", json::object()},
    };
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandDefinition* command = match_command(c.name);
        ASSERT_NE(command, nullptr);
        // The definition is checked first, then the call itself. A command could be declared
        // correctly and still do its work on the wrong thread, which the thread comparison below
        // would show.
        EXPECT_EQ(command->kind, CommandKind::Async);
        const auto lane = command_lane(*command, c.arguments);
        // A command without a lane becomes an empty optional, which differs from the file lane's
        // name. The test then fails cleanly and does not read through an empty result.
        EXPECT_EQ(lane ? std::optional(lane->key) : std::nullopt, std::string(kFileLane));

        call(++id, c.name, c.arguments);
        // Waiting here keeps the cases apart: each command has answered before the next one
        // starts. The order of calls made without waiting is left to the test below.
        const auto answer = answers.wait_for(id);
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(answer->first.ok) << answer->first.payload.dump();
        EXPECT_NE(answer->second, std::this_thread::get_id()) << "the command ran on the calling thread";
    }
    runtime.wait_idle();
    // The checks on disk confirm that the commands did their work and did not merely answer ok
    // from another thread.
    EXPECT_TRUE(fs::exists(addons() / "Copy/a.lua"));
    EXPECT_EQ(testing::read_file(addons() / "Src/b.lua"), "print(2)");
    EXPECT_EQ(testing::read_file(addons() / "Src/c.lua"), "print(3)");
    EXPECT_EQ(testing::read_file(addons() / "Src/Src.toc"), "## Version: 2.0\n");
    EXPECT_FALSE(fs::exists(addons() / "Gone"));
    EXPECT_FALSE(fs::exists(addons() / "Staged"));
}

// Calls the page makes one after another without waiting still take effect in that order, as they
// did on the main thread: a listing sees the copy before it, and a staging the listing after it.
TEST_F(HostileMainThread, FileLaneKeepsTheOrderOfCalls) {
    // With 2000 files the copy is likely still running when the next calls arrive. With a tiny
    // folder, calls that ran side by side could pass by luck.
    for (int i = 0; i < 2000; ++i) write_file(addons() / "Big" / ("f" + std::to_string(i) + ".lua"), "x");
    const std::string addons_dir = addons().string();
    call(1, "fs_copy",
         {{"sourcePath", (addons() / "Big").string()}, {"destinationPath", (addons() / "Copy").string()}});
    // If this ran beside the copy, Copy could be missing or hold fewer than 2000 files.
    call(2, "fs_read_dir_and_files", {{"directoryPath", (addons() / "Copy").string()}});
    call(3, "stage_addon_folders_for_undo", {{"addonsDir", addons_dir}, {"folderNames", {"Copy"}}});
    call(4, "fs_read_dir", {{"directoryPath", addons_dir}});

    const auto listing = answers.wait_for(2);
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->first.payload["files"].size(), 2000u);
    const auto after = answers.wait_for(4);
    ASSERT_TRUE(after.has_value());
    // Big, Gone, Src and Staged are what remains. Copy is absent because the staging took it away
    // before this listing, and the exact comparison also rules out any extra entry left in its
    // place.
    EXPECT_EQ(after->first.payload, json({"Big", "Gone", "Src", "Staged"}));
    // Calls 1 and 3 were not waited for. Their resolvers point to answers, which is declared last
    // and so destroyed first, so the runtime must be idle before the fixture goes.
    runtime.wait_idle();
}

}  // namespace
}  // namespace kestrova
