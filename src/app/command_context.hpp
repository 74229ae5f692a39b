#pragma once

#include "core/desktop_port.hpp"
#include "core/event_sink.hpp"
#include "core/main_thread.hpp"
#include "core/window_port.hpp"

namespace kestrova {

class GameMonitor;
class TokenStore;
struct UpdateState;
struct SetupUiState;

// What a command receives besides its arguments: the managed states and the ports to the shell.
struct CommandContext {
    EventSink& events;
    GameMonitor& monitor;
    UpdateState& update_state;
    SetupUiState& setup_state;
    // Null when no main window exists (headless runs and most tests).
    WindowPort* window = nullptr;
    // Null when no desktop is at hand (tests inject a fake).
    DesktopPort* desktop = nullptr;
    // The GUI thread for work that must run there; inline when empty.
    RunOnMain run_on_main = {};
    // Null: the process's store (the Secret Service or the 0600 file).
    TokenStore* tokens = nullptr;
};

}  // namespace kestrova
