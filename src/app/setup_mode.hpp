#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

// What the setup-mode decision looks at, so tests can give it a world of their own.
struct SetupModeInputs {
    std::vector<std::string> arguments;  // the program's name included
    // Answers a variable's value, or nothing when it is unset or not valid UTF-8.
    std::function<std::optional<std::string>(const char*)> environment;
    // The canonical folder of the running executable, or nothing when it cannot be resolved.
    std::optional<std::filesystem::path> application_folder;
};

bool decide_setup_mode(const SetupModeInputs& inputs);

// The early path of state.json, worked out before any path resolver exists.
std::filesystem::path early_state_file_path(
    const std::function<std::optional<std::string>(const char*)>& environment);

// The real process's inputs.
SetupModeInputs current_setup_mode_inputs(int argc, char** argv);

}  // namespace kestrova
