#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace kestrova {

// Where the launcher looks for Wine; tests replace the environment, the file system and "which".
struct WineLookup {
    std::function<std::optional<std::string>(const char* name)> env;
    std::function<bool(const std::filesystem::path&)> is_regular_file;
    // Trimmed standard output of a successful "which <program>", or none.
    std::function<std::optional<std::string>(std::string_view program)> which;
};

WineLookup system_wine_lookup();

// WINE, the fixed install paths, ~/.local/bin, then "which wine64" / "which wine".
std::optional<std::string> find_wine(const WineLookup& lookup);

// The executable path up to the first "/drive_c" component (ASCII case ignored), "\" read as "/".
std::optional<std::string> wineprefix_for(std::string_view exe_path);

// The application's environment for the game: KESTROVA_* keys and anything that looks like a token
// or key are left out; WINEPREFIX is set when given.
std::vector<std::string> game_environment(const char* const* environment,
                                          const std::optional<std::string>& wineprefix);

// Starts the game (through Wine for .exe files) from its own folder, standard streams on the null
// device; answers once the process exists.
Result<void> launch_game_executable(const std::filesystem::path& exe, const WineLookup& lookup);
Result<void> launch_game_executable(const std::filesystem::path& exe);

// The launch_exe command: realm list files, Config.wtf backup, then the start. `server_data` is the
// page's server record (null to skip the realm list step).
Result<void> launch_exe(std::string_view exe_path, const json& server_data);

}  // namespace kestrova
