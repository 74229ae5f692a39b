/*
 * Turns the settings record into JSON text and back, and loads or stores it as state.json in the
 * app data folder. Loading runs stat, then the size-limited read, then the strict parser; a
 * failure after the stat comes back as an error, not as defaults. Saving formats the whole record
 * and replaces the file through the atomic writer. Nothing is cached between calls.
 */
#include "core/persistent_state.hpp"

#include <sys/stat.h>
#include <array>
#include <set>

#include "core/app_data.hpp"
#include "core/atomic_file.hpp"
#include "core/file_read.hpp"
#include "core/json.hpp"
#include "core/shell_channel.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace kestrova {
namespace {

// The parser and the formatter share these spellings, so they are the file format: after a rename,
// the old key in an existing file counts as unknown and its setting falls back to the default.
constexpr std::string_view kGuestMode = "guestMode";
constexpr std::string_view kAuthBackendUrl = "authBackendUrl";
constexpr std::string_view kDevMode = "devMode";
constexpr std::string_view kLanguage = "language";
constexpr std::string_view kSetupCompleted = "setupCompleted";
// Far above any real settings file; a bigger one is not read into memory.
constexpr std::size_t kMaxSettingsBytes = std::size_t{1} << 20;
constexpr std::size_t kMaxSettingsNesting = 32;

// Only a missing key gives the fallback. A null is present but not a boolean, so {"devMode":null}
// fails with "invalid type: null, expected a boolean for key `devMode`".
std::expected<bool, std::string> read_bool(const json& object, std::string_view key, bool fallback) {
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (!it->is_boolean()) {
        return std::unexpected("invalid type: " + std::string(it->type_name()) + ", expected a boolean for key `" +
                               std::string(key) + "`");
    }
    return it->get<bool>();
}

// A missing key and null both mean not set, while "" is kept as a text that is set but empty.
std::expected<std::optional<std::string>, std::string> read_text(const json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) {
        return std::unexpected("invalid type: " + std::string(it->type_name()) + ", expected a string for key `" +
                               std::string(key) + "`");
    }
    return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

std::expected<PersistentState, std::string> parse_persistent_state(std::string_view text) {
    std::string duplicate;
    std::set<std::string> top_level_keys;
    // Refuse a top-level key that appears twice.
    auto callback = [&](int callback_depth, json::parse_event_t event, json& parsed) {
        // Depth 1 is a key of the outermost object; repeats inside nested values are not looked
        // at. The parser itself accepts {"devMode":true,"devMode":false}, so the first repeated
        // key is noted here and reported once parsing ends.
        if (event == json::parse_event_t::key && callback_depth == 1) {
            auto key = parsed.get<std::string>();
            if (!top_level_keys.insert(key).second && duplicate.empty()) duplicate = key;
        }
        return true;
    };
    // The settings are one flat object; a deeply nested file is refused before a parser walks it.
    if (!json_nesting_within(text, kMaxSettingsNesting)) return std::unexpected(std::string("settings nested too deeply"));
    json document;
    try {
        document = json::parse(text.begin(), text.end(), callback);
    } catch (const json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
    // Reached only for text that parsed, so a syntax error wins over a repeated key.
    if (!duplicate.empty()) return std::unexpected("duplicate field `" + duplicate + "`");
    if (!document.is_object()) {
        return std::unexpected("invalid type: " + std::string(document.type_name()) + ", expected struct PersistentState");
    }

    PersistentState state;
    // With several wrong types, the first in this order decides the error.
    auto guest = read_bool(document, kGuestMode, false);
    if (!guest) return std::unexpected(guest.error());
    auto backend = read_text(document, kAuthBackendUrl);
    if (!backend) return std::unexpected(backend.error());
    auto dev = read_bool(document, kDevMode, false);
    if (!dev) return std::unexpected(dev.error());
    auto language = read_text(document, kLanguage);
    if (!language) return std::unexpected(language.error());
    auto setup = read_bool(document, kSetupCompleted, false);
    if (!setup) return std::unexpected(setup.error());

    state.guest_mode = *guest;
    state.auth_backend_url = *backend;
    state.dev_mode = *dev;
    state.language = *language;
    state.setup_completed = *setup;
    return state;
}

std::string format_persistent_state(const PersistentState& state) {
    json out = json::object();
    out[kGuestMode] = state.guest_mode;
    // Unset texts are written as null, which read_text turns back into unset.
    out[kAuthBackendUrl] = state.auth_backend_url ? json(*state.auth_backend_url) : json(nullptr);
    out[kDevMode] = state.dev_mode;
    out[kLanguage] = state.language ? json(*state.language) : json(nullptr);
    out[kSetupCompleted] = state.setup_completed;
    return out.dump(2);
}

Result<std::string> read_settings_text(const std::filesystem::path& path) {
    return read_regular_text_file(path, kMaxSettingsBytes);
}

Result<PersistentState> load_persistent_state() {
    const auto path = KESTROVA_TRY(app_data_file_path("state.json"));
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return PersistentState{};
    const auto text = KESTROVA_TRY(read_settings_text(path));
    auto state = parse_persistent_state(text);
    if (!state) return fail(command_error_io_text(state.error()));
    return *state;
}

// Keys the parser ignored are not part of the record, so a load followed by a save drops them from
// the file.
Result<void> save_persistent_state(const PersistentState& state) {
    const auto path = KESTROVA_TRY(app_data_file_path("state.json"));
    return write_file_atomic(path, format_persistent_state(state));
}

// The match is exact, so "zh-CN" and "en-US" are refused. The parser does not call this: a loaded
// language may be any text.
bool is_supported_language(std::string_view code) {
    static constexpr std::array<std::string_view, 10> kLanguages = {"en", "bg", "es", "pt", "de",
                                                                    "fr", "ru", "zh-cn", "tr", "pl"};
    for (auto language : kLanguages) {
        if (language == code) return true;
    }
    return false;
}

}  // namespace kestrova
