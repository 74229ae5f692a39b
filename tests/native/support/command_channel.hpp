/*
 * Gives a test a blocking way to run a named command: the request goes through handle_invoke, and
 * the answer passed to its callback comes back as a return value. Commands called on one object
 * share its monitor, update state and setup state. Each call waits for the whole runtime to go
 * idle.
 */
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/handle_invoke.hpp"
#include "services/game/game_monitor.hpp"
#include "services/setup/setup_ui_state.hpp"
#include "services/updater/update_state.hpp"

namespace kestrova::testing {

// Calls commands through handle_invoke with the real registry, as the page would.
struct CommandChannel {
    NullEventSink events;
    GameMonitor monitor;
    UpdateState update_state;
    SetupUiState setup_state;
    // Members are initialised in declaration order, so the sink and states must stay above
    // context, and context and runtime above environment.
    CommandContext context{events, monitor, update_state, setup_state};
    AsyncRuntime runtime;
    InvokeEnvironment environment{command_registry(), context, runtime};

    CommandChannel() : runtime(4) {}
    // A runtime of the caller's making, as AsyncRuntime(runtime_arguments...) makes it.
    template <typename... RuntimeArguments>
    explicit CommandChannel(std::in_place_t, RuntimeArguments&&... runtime_arguments)
        : runtime(std::forward<RuntimeArguments>(runtime_arguments)...) {}

    InvokeReply call(std::string name, json arguments = json::object()) {
        std::optional<InvokeReply> reply;
        std::mutex mutex;
        handle_invoke(Invocation{std::move(name), std::move(arguments), false,
                                 [&](InvokeReply r) {
                                     std::lock_guard lock(mutex);
                                     reply = std::move(r);
                                 }},
                      environment);
        // The callback writes to locals of this function, so returning before the work is done
        // would leave it with dangling references.
        runtime.wait_idle();
        return reply ? *reply : InvokeReply::refusal("no answer");
    }
};

}  // namespace kestrova::testing
