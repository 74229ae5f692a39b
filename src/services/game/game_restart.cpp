/*
 * Restarts a game by killing its processes and handing a delayed relaunch to the monitor, or
 * launches it directly when none is found. The checked path finds and starts the game, while the
 * page's raw text stays the monitor's key. The restart mark goes up before the first kill, so a
 * check that finds the game gone keeps its play session open.
 */
#include "services/game/game_restart.hpp"

#include <cstdio>

#include "core/child_process.hpp"
#include "services/game/game_exe_path.hpp"
#include "services/game/game_launch.hpp"
#include "services/game/process_list.hpp"

namespace kestrova {

namespace fs = std::filesystem;

json restart_result_to_json(const RestartResult& result) {
    json value = json::object();
    value["success"] = result.success;
    // An unset message or error leaves its key out instead of sending null.
    if (result.message) value["message"] = *result.message;
    if (result.error) value["error"] = *result.error;
    return value;
}

RestartSeams system_restart_seams() {
    return {
        // Only the user's own processes are ever candidates for the kill.
        [](const fs::path& exe) { return find_game_processes(exe, ProcessOwner::CurrentUser); },
        [](std::uint32_t pid) {
            return run_and_wait({"kill", "-9", std::to_string(pid)});
        },
        [](const fs::path& exe) { return launch_game_executable(exe); },
    };
}

Result<RestartResult> restart_exe(GameMonitor& monitor, std::string_view exe_text,
                                  const RestartSeams& seams) {
    const auto exe = KESTROVA_TRY(require_game_executable(exe_text));
    const std::string key(exe_text);
    const auto ids = seams.find_processes(exe);
    if (ids.empty()) {
        // Nothing to bridge: no mark, so the next end of the game is an ordinary end.
        KESTROVA_TRY_VOID(seams.launch(exe));
        monitor.note_launch(key);
        return RestartResult{true, "Launched new instance.", std::nullopt};
    }
    monitor.mark_restarting(key);
    for (const auto pid : ids) {
        const auto status = seams.kill(pid);
        // The kill command could not be started: no relaunch follows, so the mark is dropped and
        // the session can end normally.
        if (!status) {
            monitor.unmark_restarting(key);
            return fail("IO_ERROR", os_error_text(status.error()));
        }
        // A non-zero exit, for example because the process ended after the scan, is only logged
        // and the relaunch still goes ahead.
        if (*status != 0) {
            std::fprintf(stderr, "[Kestrova] kill exited with %s for PID %u\n",
                         describe_wait_status(*status).c_str(), pid);
        }
    }
    monitor.relaunch_after(key, kRelaunchDelay, [launch = seams.launch, exe] { return launch(exe); });
    return RestartResult{true, "Restarted. Killed " + std::to_string(ids.size()) + " processes.",
                         std::nullopt};
}

Result<RestartResult> restart_exe(GameMonitor& monitor, std::string_view exe_text) {
    return restart_exe(monitor, exe_text, system_restart_seams());
}

}  // namespace kestrova
