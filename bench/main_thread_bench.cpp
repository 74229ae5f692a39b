// How long the thread that delivers a call (the window's, in the program) is held by commands on
// big inputs, beside how long the answer takes. Goal: no call holds that thread for 250 ms.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "app/handle_invoke.hpp"
#include "core/shell_channel.hpp"
#include "services/game/game_monitor.hpp"
#include "services/setup/setup_ui_state.hpp"
#include "services/updater/update_state.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using kestrova::json;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The order of the members matters: context refers to the four above it, and environment to
// context and runtime. Members are destroyed in reverse, so the runtime goes before the objects
// its commands use.
struct Channel {
    kestrova::NullEventSink events;
    kestrova::GameMonitor monitor;
    kestrova::UpdateState update_state;
    kestrova::SetupUiState setup_state;
    kestrova::CommandContext context{events, monitor, update_state, setup_state};
    kestrova::AsyncRuntime runtime{8};
    kestrova::InvokeEnvironment environment{kestrova::command_registry(), context, runtime};
    double longest_hold_ms = 0;

    // Calls one command as the window would and waits for its answer.
    json call(const char* label, std::string name, json arguments) {
        // The reply callback refers to these locals from whichever thread answers, so this method
        // must not return before the callback has run.
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<kestrova::InvokeReply> reply;
        const auto start = Clock::now();
        kestrova::handle_invoke(kestrova::Invocation{std::move(name), std::move(arguments), false,
                                                     [&](kestrova::InvokeReply r) {
                                                         // The notify happens under the lock, so the waiting
                                                         // thread cannot wake, return and destroy the
                                                         // condition variable in the middle of it.
                                                         std::lock_guard lock(mutex);
                                                         reply = std::move(r);
                                                         answered.notify_all();
                                                     }},
                                environment);
        // Taken as soon as handle_invoke returns, before any waiting: this is the time the window
        // would be stuck. A command that does its work on the calling thread shows nearly the same
        // figure for held and answered.
        const double held = ms_since(start);
        std::unique_lock lock(mutex);
        // The answer may already be there, when the notify has gone by unheard; the predicate sees
        // it and does not wait.
        answered.wait(lock, [&] { return reply.has_value(); });
        const double total = ms_since(start);
        longest_hold_ms = std::max(longest_hold_ms, held);
        std::printf("%-58s main thread held %8.2f ms, answered after %9.1f ms%s\n", label, held, total,
                    reply->ok ? "" : "  (failed)");
        if (!reply->ok) std::printf("    %s\n", reply->payload.dump().substr(0, 200).c_str());
        // The payload comes back for failed calls too, so a caller must check its shape before
        // using it.
        return reply->payload;
    }
};

// One byte per file is enough, as the commands are measured against the number of files and not
// their size.
void make_files(const fs::path& folder, int count) {
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        const auto path = folder / ("f" + std::to_string(i) + ".lua");
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            (void)!::write(fd, "x", 1);
            ::close(fd);
        }
    }
}

}  // namespace

int main() {
    kestrova::testing::TempDir dir;
    // The servers file below is written under this same folder, so the two paths must change
    // together.
    kestrova::testing::ScopedEnv xdg("XDG_DATA_HOME", (dir / "xdg").c_str());
    const fs::path game = dir / "wow";
    const fs::path addons = game / "Interface/AddOns";
    fs::create_directories(game / "Data");
    fs::create_directories(game / "WTF");
    fs::create_directories(addons);

    std::printf("preparing 100,000 files, 5,000 addons, a 1 GiB file, a 60 MB file and a 37 MB servers file...\n");
    // This folder lies inside the addons folder, so the metadata scan meets it, and the copy made
    // of it, beside the 5,000 addons.
    make_files(addons / "Many", 100000);
    std::vector<std::string> names;
    for (int i = 0; i < 5000; ++i) {
        names.push_back("Addon" + std::to_string(i));
        fs::create_directories(addons / names.back());
        kestrova::testing::write_file(addons / names.back() / (names.back() + ".toc"), "## Version: 1.0\n");
        kestrova::testing::write_file(addons / names.back() / (names.back() + ".kestrova"), "ID: 1\n");
    }
    {
        int fd = ::open((game / "big.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // ftruncate sets the size without writing any data, so the file is ready at once and reads
        // as 1,073,741,824 zero bytes.
        if (fd < 0 || ::ftruncate(fd, off_t{1} << 30) != 0) return 1;
        ::close(fd);
    }
    kestrova::testing::write_file(game / "sixty.bin", std::string(60u << 20, 'z'));
    // A servers file written by an older version, its logos inline: 37 MB.
    const fs::path servers = dir / "xdg/com.kestrova.app/guest/servers.json";
    {
        // 20 logos of 1,850,000 characters make the 37 MB.
        json list = json::array();
        for (int i = 0; i < 20; ++i) {
            list.push_back({{"s_id", "server-" + std::to_string(i) + "-abcdef"},
                            {"s_name", "Server " + std::to_string(i)},
                            {"s_image", "data:image/png;base64," + std::string(1'850'000, 'A')}});
        }
        kestrova::testing::write_file(servers, json{{"version", 1}, {"servers", list}}.dump());
    }

    Channel channel;
    const std::string many = (addons / "Many").string();
    // Runs first because fs_delete at the end removes this copy; the calls in between still find
    // the original folder.
    channel.call("fs_copy (100,000 files)", "fs_copy", {{"sourcePath", many}, {"destinationPath", many + "Copy"}});
    channel.call("fs_copy (1 GiB file)", "fs_copy",
                 {{"sourcePath", (game / "big.bin").string()}, {"destinationPath", (game / "big2.bin").string()}});
    channel.call("fs_read_dir_and_files (100,000 files)", "fs_read_dir_and_files", {{"directoryPath", many}});
    channel.call("detect_locked_files (100,000 files)", "detect_locked_files", {{"folderPath", many}});
    channel.call("force_fix_permissions (100,000 files)", "force_fix_permissions", {{"folderPath", many}});
    channel.call("fs_read_base64 (60 MB file)", "fs_read_base64", {{"filePath", (game / "sixty.bin").string()}});
    channel.call("fs_read_text (37 MB servers file)", "fs_read_text", {{"filePath", servers.string()}});
    channel.call("scan_addon_folder_metadata (5,000 addons)", "scan_addon_folder_metadata",
                 {{"addonsDir", addons.string()}});
    const json staged = channel.call("stage_addon_folders_for_undo (5,000 folders)", "stage_addon_folders_for_undo",
                                     {{"addonsDir", addons.string()}, {"folderNames", names}});
    // A failed staging gives an error payload without an undoId, and then there is nothing to
    // restore. After a good one, the restore needs the id from this very answer.
    if (staged.is_object() && staged.contains("undoId")) {
        channel.call("restore_staged_addon_folders (5,000 folders)", "restore_staged_addon_folders",
                     {{"addonsDir", addons.string()}, {"undoId", staged["undoId"]}});
    }
    channel.call("fs_delete (100,000 files)", "fs_delete", {{"targetPath", many + "Copy"}});
    // Lets work still running on the workers finish, so that it does not compete with the envelope
    // timing below.
    channel.runtime.wait_idle();

    // The answer's envelope text is written where the command resolves: on the worker for these.
    const auto start = Clock::now();
    // Built directly and not through Channel::call, so its time does not enter longest_hold_ms.
    // The text is compact and leaves non-ASCII characters unescaped.
    const std::string text =
        kestrova::reply_envelope(true, json{{"body", std::string(16u << 20, 'a')}}).dump(-1, ' ', false);
    std::printf("%-58s %8.2f ms (on the worker, %zu bytes)\n", "envelope text of a 16 MiB answer", ms_since(start),
                text.size());

    std::printf("longest hold of the calling thread: %.2f ms (goal: under 250 ms)\n", channel.longest_hold_ms);
    // Only the longest hold decides the exit code: a slow answer or a failed command is printed
    // but does not change it. Exactly 250 ms already misses the goal.
    return channel.longest_hold_ms < 250 ? 0 : 1;
}
