/*
 * Answers the page's requests for application facts and settings: version and name, developer
 * mode, language, window background, data path and backend URL. Each handler reads its arguments,
 * does its work and returns either JSON or an error through Result. The two setters load the
 * persistent state, change one field and save the whole state back, so the other fields survive.
 * register_app_commands binds the handlers to the names the page calls.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "app/command_registry.hpp"
#include "commands/register.hpp"
#include "core/app_data.hpp"
#include "core/paths.hpp"
#include "core/persistent_state.hpp"
#include "core/window_color.hpp"
#include "kestrova/build_settings.hpp"

namespace kestrova {
namespace {

Result<json> get_app_info(const CommandArgs&, CommandContext&) {
    json info = json::object();
    info["version"] = build::kVersion;
    info["platform"] = "linux";
    info["name"] = build::kProductName;
    return info;
}

Result<json> get_dev_mode(const CommandArgs&, CommandContext&) {
    const auto state = KESTROVA_TRY(load_persistent_state());
    return json{{"enabled", state.dev_mode}};
}

// The new state is saved before the log is touched, so a failed save returns early and leaves the
// log in place.
Result<json> set_dev_mode(const CommandArgs& args, CommandContext&) {
    const bool enabled = args.boolean("enabled");
    auto state = KESTROVA_TRY(load_persistent_state());
    state.dev_mode = enabled;
    KESTROVA_TRY_VOID(save_persistent_state(state));
    if (!enabled) {
        // Switching developer mode off drops its log; a log that cannot go is no reason to fail.
        if (auto log = dev_log_path()) {
            // A failed stat, such as for a log that was never written, skips the unlink.
            struct stat info {};
            if (::stat(log->c_str(), &info) == 0) ::unlink(log->c_str());
        }
    }
    return json{{"enabled", enabled}};
}

// Null tells the page that no language has been stored yet.
Result<json> get_app_language(const CommandArgs&, CommandContext&) {
    const auto state = KESTROVA_TRY(load_persistent_state());
    if (!state.language) return json(nullptr);
    return json(*state.language);
}

Result<json> set_app_language(const CommandArgs& args, CommandContext&) {
    auto language = args.text("language");
    // Checked before the state is loaded, so an unsupported language changes nothing on disk.
    if (!is_supported_language(language)) return fail("IO_ERROR", "Unsupported language: " + language);
    auto state = KESTROVA_TRY(load_persistent_state());
    state.language = language;
    KESTROVA_TRY_VOID(save_persistent_state(state));
    return json(language);
}

Result<json> set_window_background(const CommandArgs& args, CommandContext& context) {
    // The colour is parsed first, so a malformed one is reported even when there is no window.
    const auto color = KESTROVA_TRY(parse_window_color(args.text("color")));
    // The null test must come first, since is_available is called through the pointer.
    if (context.window == nullptr || !context.window->is_available()) {
        return fail("WINDOW_UNAVAILABLE", "The main window is not available.");
    }
    auto applied = context.window->set_background_color(color);
    if (!applied) return fail(command_error_formatted("WINDOW_ERROR", applied.error().message));
    return json(nullptr);
}

Result<json> get_user_data_path(const CommandArgs&, CommandContext&) {
    return json(path_to_string(KESTROVA_TRY(app_data_dir())));
}

Result<json> get_public_config(const CommandArgs&, CommandContext&) {
    return json{{"backendUrl", build::kBackendUrl}};
}

}  // namespace

void register_app_commands(CommandRegistry& registry) {
    registry.add("get_app_info", get_app_info);
    registry.add("get_dev_mode", get_dev_mode);
    registry.add("set_dev_mode", set_dev_mode);
    registry.add("get_app_language", get_app_language);
    registry.add("set_app_language", set_app_language);
    registry.add("set_window_background", set_window_background);
    registry.add("get_user_data_path", get_user_data_path);
    registry.add("get_public_config", get_public_config);
}

}  // namespace kestrova
