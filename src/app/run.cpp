/*
 * Puts the program together in a fixed order: plugins and managed state go into the builder first,
 * then the command context, the configuration and the window setup, and last the shell is built
 * and its loop run. Two objects are handed out empty and filled later, the opener's access list
 * and the command context. The closures that use them hold shared pointers, so they see the
 * contents that are put in afterwards.
 */
#include "app/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

#include "app/allow_navigation.hpp"
#include "app/command_registry.hpp"
#include "app/handle_invoke.hpp"
#include "app/opener_plugin.hpp"
#include "app/setup_mode.hpp"
#include "core/app_configuration.hpp"
#include "core/async_runtime.hpp"
#include "core/descriptor_limit.hpp"
#include "kestrova/build_settings.hpp"
#include "services/game/game_monitor.hpp"
#include "services/game/monitor_test_clock.hpp"
#include "services/setup/first_run.hpp"
#include "services/setup/setup_ui_state.hpp"
#include "services/updater/update_state.hpp"
#include "shell/embedded_page.hpp"
#include "shell/shell.hpp"

namespace kestrova {
namespace {

// In bytes: 8 × 1024 × 1024 = 8,388,608, which is 8 MiB.
constexpr std::size_t kConfigurationStackSize = 8'388'608;

// The opener checks URLs against the granted scope, which is known once the configuration is built.
shell::ShellPlugin opener_plugin(std::shared_ptr<const AccessList> access, DesktopPort& desktop) {
    // The list is read at each call and not when the plugin is made, so a scope filled in after
    // registration counts. The desktop is held by reference and has to outlive the plugin.
    return {"opener", {}, [access, &desktop](std::string_view command, const json& args) {
                return run_opener_command(*access, &desktop, command, args);
            }};
}

// Plugins whose commands come with later work; they exist so the order of start-up holds.
shell::ShellPlugin dialog_plugin() {
    return {"dialog", {}, {}};
}
shell::ShellPlugin updater_plugin() {
    return {"updater", {}, {}};
}

// Passed between two threads without a lock: the new thread writes it, and the starting thread
// reads it only after the join.
struct ConfigurationJob {
    std::optional<AppConfiguration> configuration;
    std::string error;
};

// An exception that leaves a thread's start function ends the process, so a std::exception is
// turned into text here. The configuration then stays empty, which is how the starter recognises
// the failure.
void* build_configuration(void* data) {
    auto& job = *static_cast<ConfigurationJob*>(data);
    try {
        job.configuration = build_app_configuration();
    } catch (const std::exception& error) {
        job.error = error.what();
    }
    return nullptr;
}

// The configuration is built on a thread of its own with a large stack, as the shell expects.
std::optional<AppConfiguration> configuration_on_big_stack() {
    ConfigurationJob job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kConfigurationStackSize);
    pthread_t thread{};
    const int rc = pthread_create(&thread, &attributes, build_configuration, &job);
    pthread_attr_destroy(&attributes);
    // pthread_create returns its error number and does not set errno, so `rc` itself goes to
    // strerror.
    if (rc != 0) {
        std::fprintf(stderr, "[Kestrova] failed to spawn the configuration thread: %s\n", std::strerror(rc));
        return std::nullopt;
    }
    // `job` lives in this stack frame and the thread writes to it through a pointer, so the join
    // has to come before any return once the thread has started.
    pthread_join(thread, nullptr);
    if (!job.configuration) {
        std::fprintf(stderr, "[Kestrova] failed to build the application configuration: %s\n",
                     job.error.c_str());
    }
    return std::move(job.configuration);
}

bool has_argument(int argc, char** argv, std::string_view wanted) {
    for (int i = 1; i < argc; ++i) {
        if (wanted == argv[i]) return true;
    }
    return false;
}

}  // namespace

int run(int argc, char** argv) {
    // A failure here is only reported; start-up goes on with the limit as it is.
    if (auto raised = raise_descriptor_limit(); !raised) {
        std::fprintf(stderr, "kestrova: %s\n", raised.error().message.c_str());
    }
    shell::ShellBuilder builder;

    // Empty at first and shared with the opener plugin. It is later assigned in place, because
    // replacing the pointer would leave the plugin with the empty list.
    auto opener_access = std::make_shared<AccessList>();
    builder.plugin(opener_plugin(opener_access, builder.desktop_port()))
        .plugin({"kestrova-external-nav", [](std::string_view url) { return allow_navigation(url); }, {}})
        .plugin(dialog_plugin())
        .plugin({std::string(kPageRequestsPlugin), {}, [](std::string_view command, const json& args) {
                     return run_page_requests_command(PageRequests::global(), command, args);
                 }});

    auto monitor = std::make_shared<GameMonitor>(monitor_seams_for_build(build::kTestHooks));
    builder.manage(monitor);

    // The context is completed once every managed state exists; no command runs before the loop.
    auto context = std::make_shared<std::optional<CommandContext>>();
    // The double star goes through the shared pointer and then the optional, with no test for an
    // empty one, so the context has to be filled before the first call arrives.
    builder.invoke_handler([context](Invocation invocation) {
        InvokeEnvironment environment{command_registry(), **context, AsyncRuntime::global()};
        return handle_invoke(std::move(invocation), environment);
    });

    builder.plugin(updater_plugin());
    auto update_state = std::make_shared<UpdateState>();
    builder.manage(update_state);

    auto setup_state = std::make_shared<SetupUiState>();
    // Settled before the window exists; the setup callback below reads the same state to arrange
    // the window.
    setup_state->active = decide_setup_mode(current_setup_mode_inputs(argc, argv));
    builder.manage(setup_state);
    context->emplace(CommandContext{builder.events(), *monitor, *update_state, *setup_state,
                                    &builder.window_port(), &builder.desktop_port(),
                                    builder.main_thread_runner()});

    auto configuration = configuration_on_big_stack();
    // The reason was already printed by the helper. Status 101 sets this failure apart from the 1
    // returned when the shell cannot be built.
    if (!configuration) return 101;
    *opener_access = configuration->access;
    // The configuration is moved from here, so its access list has to be copied out before this
    // line.
    builder.configuration(std::move(*configuration), embedded_page_assets());

    builder.setup([setup_state](WindowPort& window) -> Result<void> {
        apply_setup_window(&window, *setup_state);
        return {};
    });
    builder.automation(has_argument(argc, argv, "--automation"));

    auto shell = builder.build(argc, argv);
    if (!shell) {
        std::fprintf(stderr, "[Kestrova] Failed to start application: %s\n",
                     command_error_display(shell.error()).c_str());
        return 1;
    }
    return (*shell)->run();
}

}  // namespace kestrova
