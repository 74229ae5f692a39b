/*
 * Decides whether the program starts in setup mode by asking four sources in turn: the arguments,
 * an environment variable, a marker file beside the executable, and the stored state. The first
 * three can only switch setup on. If none does, setup still runs unless the state file can be
 * read, parsed and says that setup was completed. The environment is reached through a function
 * held in the inputs, so the decision also works with made-up values.
 */
#include "app/setup_mode.hpp"

#include <cstdlib>

#include "core/application_folder.hpp"
#include "core/file_read.hpp"
#include "core/persistent_state.hpp"
#include "core/text.hpp"

namespace kestrova {
namespace {

constexpr const char* kIdentifier = "com.kestrova.app";

// Whatever is at the path (a folder, a FIFO, broken text), the answer is only "no".
bool state_vouches_for_completed_setup(const std::filesystem::path& state_file) {
    const auto text = read_settings_text(state_file);
    // A missing or unreadable file counts as setup not completed, so a first start ends up in
    // setup mode.
    if (!text) return false;
    auto state = parse_persistent_state(*text);
    return state && state->setup_completed;
}

}  // namespace

std::filesystem::path early_state_file_path(
    const std::function<std::optional<std::string>(const char*)>& environment) {
    std::filesystem::path folder;
    const auto xdg = environment("XDG_DATA_HOME");
    const auto home = environment("HOME");
    // A blank XDG_DATA_HOME counts as unset, but one with content is used untrimmed. "/data" gives
    // /data/com.kestrova.app/state.json; with only HOME="/h" the path is
    // /h/.local/share/com.kestrova.app/state.json. With neither, it is relative to the working
    // directory.
    if (xdg && !trim_unicode_whitespace(*xdg).empty()) {
        folder = std::filesystem::path(*xdg) / kIdentifier;
    } else if (home) {
        folder = std::filesystem::path(*home) / ".local" / "share" / kIdentifier;
    } else {
        folder = kIdentifier;
    }
    return folder / "state.json";
}

bool decide_setup_mode(const SetupModeInputs& inputs) {
    for (const auto& argument : inputs.arguments) {
        if (argument == "--install-wizard" || argument == "--setup") return true;
    }
    if (const auto flag = inputs.environment("KESTROVA_SETUP")) {
        // Only these three spellings count. Any other value, "0" included, does not turn setup off
        // but leaves the choice to the checks below.
        if (*flag == "1" || *flag == "true" || *flag == "TRUE") return true;
    }
    if (inputs.application_folder) {
        std::error_code ec;
        // With the error code passed in, a file that cannot be examined gives false instead of an
        // exception, and the decision moves on to the stored state.
        if (std::filesystem::is_regular_file(*inputs.application_folder / ".setup-pending", ec)) return true;
    }
    return !state_vouches_for_completed_setup(early_state_file_path(inputs.environment));
}

SetupModeInputs current_setup_mode_inputs(int argc, char** argv) {
    SetupModeInputs inputs;
    for (int i = 0; i < argc; ++i) {
        std::string argument(argv[i]);
        // An argument that is not UTF-8 can match neither flag; keep it out entirely.
        if (is_valid_utf8(argument)) inputs.arguments.push_back(std::move(argument));
    }
    inputs.environment = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
        return std::string(value);
    };
    if (auto folder = application_folder()) inputs.application_folder = *folder;
    return inputs;
}

}  // namespace kestrova
