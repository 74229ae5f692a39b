#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "services/game/game_monitor.hpp"

namespace kestrova {

struct RestartResult {
    bool success = true;
    std::optional<std::string> message;
    std::optional<std::string> error;
};

json restart_result_to_json(const RestartResult& result);

// The outside world of a restart; tests replace it.
struct RestartSeams {
    std::function<std::vector<std::uint32_t>(const std::filesystem::path& exe)> find_processes;
    // The raw wait status of "kill -9 <pid>", or the errno when it cannot be started.
    std::function<std::expected<int, int>(std::uint32_t pid)> kill;
    std::function<Result<void>(const std::filesystem::path& exe)> launch;
};

// The current user's game processes, "kill" from PATH, and the real launcher.
RestartSeams system_restart_seams();

inline constexpr std::chrono::milliseconds kRelaunchDelay{1000};

// Kills the running game and starts it again a second later, or starts it at once when it is not
// running. `exe_text` is the page's path and the monitor's key.
Result<RestartResult> restart_exe(GameMonitor& monitor, std::string_view exe_text, const RestartSeams& seams);
Result<RestartResult> restart_exe(GameMonitor& monitor, std::string_view exe_text);

}  // namespace kestrova
