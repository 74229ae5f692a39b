#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/event_sink.hpp"
#include "core/main_thread.hpp"
#include "core/result.hpp"
#include "core/sleeper.hpp"
#include "core/window_port.hpp"
#include "services/setup/setup_ui_state.hpp"

namespace kestrova {

// First-run mode is in force while the process started in it and setup has not finished.
bool is_first_run_in_force(const SetupUiState& state);

// The setup hook: shapes the installer window in first-run mode, then shows the window in every mode.
void apply_setup_window(WindowPort* window, const SetupUiState& state);

struct SetupEnvironment {
    std::function<Result<std::filesystem::path>()> application_folder;
    std::function<std::optional<std::string>(const char*)> environment;
    Sleeper sleep;
    // Where state.json and the window are touched; finish_setup itself waits on a worker.
    RunOnMain on_main = run_inline;
};

SetupEnvironment current_setup_environment();

json get_setup_context(const SetupUiState& state, const SetupEnvironment& environment);

// Ends first-run mode: marks setup completed in state.json, removes the pending marker, restores the
// normal window; reports "setup-install-progress" 12, 42, 78, 100 on the way. The pauses between the
// steps run on the caller's thread, the state and window work through environment.on_main.
Result<json> finish_setup(SetupUiState& state, WindowPort* window, EventSink& events,
                          const SetupEnvironment& environment);

}  // namespace kestrova
