/*
 * Switches the main window and the stored state between the installer wizard and normal use. At
 * start-up apply_setup_window gives the window its fixed installer shape if first-run mode is in
 * force and shows it either way, and get_setup_context tells the page where things stand.
 * finish_setup then records completion, removes the pending marker and restores the normal window,
 * reporting progress between the steps. SetupUiState carries the mode between these calls, while
 * the folder lookup, environment variables, pauses and thread hop come in through
 * SetupEnvironment.
 */
#include "services/setup/first_run.hpp"

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

#include "core/application_folder.hpp"
#include "core/persistent_state.hpp"
#include "core/text.hpp"

namespace kestrova {
namespace {

// Used as size, minimum and maximum at once, which pins the installer window to this size.
constexpr WindowSize kInstallerSize{780, 540};
constexpr WindowSize kNormalSize{1920, 1080};
constexpr WindowSize kNormalMinimum{1280, 720};
constexpr WindowSize kNormalMaximum{10000, 10000};

void emit_setup_install_progress(EventSink& events, unsigned percent, std::string_view step) {
    json payload = json::object();
    payload["percent"] = percent;
    payload["step"] = step;
    events.emit("setup-install-progress", payload);
}

// Shapes the installer window; a failed title or size ends the shaping early.
Result<void> shape_installer_window(WindowPort& window) {
    KESTROVA_TRY_VOID(window.set_title("Kestrova Installer"));
    (void)window.set_maximizable(false);
    (void)window.set_minimizable(true);
    (void)window.set_resizable(false);
    (void)window.set_min_size(kInstallerSize);
    (void)window.set_max_size(kInstallerSize);
    KESTROVA_TRY_VOID(window.set_size(kInstallerSize));
    (void)window.center();
    return {};
}

// Widens the limits before setting the size, because the installer left the maximum at 780 by 540
// and 1920 by 1080 lies outside it.
Result<void> restore_normal_window(WindowPort& window) {
    KESTROVA_TRY_VOID(window.set_title("Kestrova"));
    (void)window.set_maximizable(true);
    (void)window.set_resizable(true);
    (void)window.set_min_size(kNormalMinimum);
    (void)window.set_max_size(kNormalMaximum);
    KESTROVA_TRY_VOID(window.set_size(kNormalSize));
    (void)window.center();
    return {};
}

// Removes the pending marker. A marker that cannot go is logged and otherwise ignored: failing here
// would keep the user in the wizard for good.
void remove_setup_marker(const SetupEnvironment& environment) {
    auto folder = environment.application_folder();
    if (!folder) return;
    const auto marker = *folder / ".setup-pending";
    struct stat info {};
    // lstat looks at the marker itself, so a marker that is a dangling link is found too, and
    // unlink then removes the link.
    if (::lstat(marker.c_str(), &info) != 0) return;
    // ENOENT means the marker went away since the check, which is the result wanted.
    if (::unlink(marker.c_str()) != 0 && errno != ENOENT) {
        std::cerr << "[Kestrova] Could not remove " << marker.string() << ": " << os_error_text(errno) << '\n';
    }
}

// Records the finished setup in state.json (shared with the sync commands, so on their thread),
// removes the marker and ends first-run mode.
Result<void> mark_setup_completed(SetupUiState& state, const SetupEnvironment& environment) {
    auto persistent = KESTROVA_TRY(load_persistent_state());
    persistent.setup_completed = true;
    // Saved before the marker and the flag are touched: if loading or saving fails, first-run mode
    // stays in force and setup can be finished later.
    KESTROVA_TRY_VOID(save_persistent_state(persistent));
    remove_setup_marker(environment);
    state.finished.exchange(true);
    return {};
}

}  // namespace

bool is_first_run_in_force(const SetupUiState& state) { return state.active && !state.finished.load(); }

void apply_setup_window(WindowPort* window, const SetupUiState& state) {
    if (window == nullptr || !window->is_available()) return;
    if (is_first_run_in_force(state)) {
        // A failure here is logged and no more, so the window is still shown below.
        if (auto shaped = shape_installer_window(*window); !shaped) {
            std::cerr << "[Kestrova] Failed to apply installer window: " << command_error_display(shaped.error())
                      << '\n';
        }
    }
    if (auto shown = window->show(); !shown) {
        std::cerr << "[Kestrova] Failed to show main window: " << shown.error().message << '\n';
    }
}

SetupEnvironment current_setup_environment() {
    return SetupEnvironment{
        application_folder,
        [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            // Text that is not valid UTF-8 counts as unset, so what comes from here can go into
            // JSON.
            if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
            return std::string(value);
        },
        real_sleeper(),
    };
}

json get_setup_context(const SetupUiState& state, const SetupEnvironment& environment) {
    std::string install_dir;
    // Takes the application folder if known, then a folder under HOME, then a fixed path. With
    // HOME at /home/user the second gives /home/user/.local/share/Kestrova.
    if (auto folder = environment.application_folder()) {
        install_dir = utf8_lossy(folder->string());
    } else if (auto home = environment.environment("HOME")) {
        install_dir = (std::filesystem::path(*home) / ".local" / "share" / "Kestrova").string();
    } else {
        install_dir = "/usr/local/share/Kestrova";
    }
    json context = json::object();
    context["active"] = is_first_run_in_force(state);
    context["isDev"] = false;
    context["installDir"] = install_dir;
    return context;
}

Result<json> finish_setup(SetupUiState& state, WindowPort* window, EventSink& events,
                          const SetupEnvironment& environment) {
    using std::chrono::milliseconds;
    emit_setup_install_progress(events, 12, "preparing");
    environment.sleep(milliseconds(180));
    emit_setup_install_progress(events, 42, "finishing");

    Result<void> completed;
    // The lambda fills a local by reference and the next line reads it, so on_main must not return
    // before the work is done.
    environment.on_main([&] { completed = mark_setup_completed(state, environment); });
    // A failure stops here at 42 percent, before the window is restored.
    KESTROVA_TRY_VOID(completed);

    emit_setup_install_progress(events, 78, "finishing");
    environment.sleep(milliseconds(180));
    Result<void> restored;
    environment.on_main([&] {
        // No main window (it is looked at on its own thread): the window step is skipped.
        if (window != nullptr && window->is_available()) restored = restore_normal_window(*window);
    });
    // By now setup is recorded as finished, so this error concerns the window alone and does not
    // bring first-run mode back.
    if (!restored) return fail("WINDOW_ERROR", restored.error().message);
    emit_setup_install_progress(events, 100, "finishing");
    environment.sleep(milliseconds(220));
    return json(nullptr);
}

}  // namespace kestrova
