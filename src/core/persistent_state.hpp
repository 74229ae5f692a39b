#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kestrova {

// The settings record kept in state.json.
struct PersistentState {
    bool guest_mode = false;
    std::optional<std::string> auth_backend_url;
    bool dev_mode = false;
    std::optional<std::string> language;
    bool setup_completed = false;

    bool operator==(const PersistentState&) const = default;
};

// Strict reader: an object, every key optional, unknown keys ignored; a key given twice, a wrong
// type (null for a boolean included) or trailing text is an error with the reader's text.
std::expected<PersistentState, std::string> parse_persistent_state(std::string_view text);

// Two-space pretty JSON, keys in the record's order, no line end after the closing brace.
std::string format_persistent_state(const PersistentState& state);

// The text of a settings file. Only a regular file of at most 1 MiB is read, checked on the open
// descriptor, so a folder, FIFO or device in its place is an "IO_ERROR" and never blocks; text
// that is not UTF-8 is an "IO_ERROR" too.
Result<std::string> read_settings_text(const std::filesystem::path& path);

// state.json in the data folder: defaults when it is absent; "IO_ERROR" with the reader's text
// when it is broken (it is never repaired or replaced on load).
Result<PersistentState> load_persistent_state();

// Replaces state.json whole through the atomic writer.
Result<void> save_persistent_state(const PersistentState& state);

// One of the ten interface languages, byte for byte.
bool is_supported_language(std::string_view code);

}  // namespace kestrova
