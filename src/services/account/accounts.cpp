/*
 * Keeps the account data of the data folder: functions resolve a file path or load the persistent
 * state, work on it, and return a JSON answer or an error. The stored user and the guest session
 * share the same JSON file helpers, while the token lives in the given TokenStore and its backend
 * binding in the persistent state. Retrieving a token compares that binding with the built-in
 * backend, and a mismatch drops token, binding and stored user. The `on_main` callback must finish
 * its work before returning, because the lambdas write by reference to locals that are read right
 * after.
 */
#include "services/account/accounts.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>

#include "core/app_data.hpp"
#include "core/atomic_file.hpp"
#include "core/file_read.hpp"
#include "core/persistent_state.hpp"
#include "core/text.hpp"
#include "core/uuid.hpp"

namespace kestrova {
namespace {

constexpr std::string_view kUuidFile = "device_uuid";
constexpr std::string_view kUserFile = "user.json";
constexpr std::string_view kGuestSessionFile = "guest_session.json";

json success() {
    return json{{"success", true}};
}

json failure(std::string_view error) {
    return json{{"success", false}, {"error", error}};
}

// Any failure of stat counts as absent, not only a missing file. Links are followed, so a dangling
// link is absent too.
bool item_exists(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

Result<std::string> read_text(const std::filesystem::path& path) {
    return read_regular_text_file(path, kUserFileReadLimit);
}

// ENOENT counts as success, so a file that vanishes after the caller's existence check is no
// error.
Result<void> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(command_error_from_errno(errno));
    return {};
}

// Checks length and characters only: 32 hex digits plus 4 hyphens make the 36, but the positions
// of the hyphens are not looked at.
bool is_uuid_shaped(std::string_view text) {
    return text.size() == 36 && std::ranges::all_of(text, [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) || c == '-';
           });
}

Result<json> store_json_file(std::string_view name, const json& value) {
    const auto path = KESTROVA_TRY(app_data_file_path(name));
    std::string text;
    try {
        // dump throws when a string in the value is not valid UTF-8; this happens before the
        // write, so the earlier file stays untouched.
        text = value.dump(2);
    } catch (const json::exception& error) {
        return fail(command_error_io_text(error.what()));
    }
    KESTROVA_TRY_VOID(write_file_atomic(path, text));
    return success();
}

// The stored value under `key`, or the `missing` text when the file is absent.
Result<json> retrieve_json_file(std::string_view name, std::string_view key, std::string_view missing) {
    const auto path = KESTROVA_TRY(app_data_file_path(name));
    if (!item_exists(path)) return failure(missing);
    const auto text = KESTROVA_TRY(read_text(path));
    json value;
    try {
        value = json::parse(text);
    } catch (const json::exception& error) {
        return fail(command_error_io_text(error.what()));
    }
    json answer = success();
    answer[std::string(key)] = std::move(value);
    return answer;
}

Result<json> clear_file(std::string_view name) {
    const auto path = KESTROVA_TRY(app_data_file_path(name));
    if (item_exists(path)) KESTROVA_TRY_VOID(remove_file(path));
    return success();
}

}  // namespace

std::string normalize_backend_url(std::string_view url) {
    // For example, " host/api// " becomes "host/api", and "//" becomes empty, which the callers
    // take as no backend.
    auto trimmed = trim_unicode_whitespace(url);
    while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
    return std::string(trimmed);
}

Result<json> get_or_create_uuid() {
    const auto path = KESTROVA_TRY(app_data_file_path(kUuidFile));
    if (item_exists(path)) {
        const auto text = KESTROVA_TRY(read_text(path));
        // A file holding only white space counts as having no identifier, so a fresh one replaces
        // it. `stored` is a view into `text`, which must stay alive until the JSON has copied it.
        const auto stored = trim_unicode_whitespace(text);
        if (!stored.empty()) return json{{"uuid", stored}};
    }
    const auto uuid = random_uuid_v4();
    KESTROVA_TRY_VOID(write_file_atomic(path, uuid));
    return json{{"uuid", uuid}};
}

Result<json> store_uuid(std::string_view uuid) {
    const auto trimmed = trim_unicode_whitespace(uuid);
    if (!is_uuid_shaped(trimmed)) return fail("INVALID_UUID", "UUID is required.");
    const auto path = KESTROVA_TRY(app_data_file_path(kUuidFile));
    KESTROVA_TRY_VOID(write_file_atomic(path, trimmed));
    return success();
}

Result<json> store_auth_token(TokenStore& tokens, std::string_view token,
                              const std::optional<std::string>& backend_url, const RunOnMain& on_main) {
    const auto trimmed = trim_unicode_whitespace(token);
    if (trimmed.empty()) return fail("INVALID_TOKEN", "Authentication token is required.");
    // Written before the binding: if the state cannot be loaded or saved afterwards, the answer is
    // an error although the token is already stored.
    KESTROVA_TRY_VOID(tokens.write(trimmed));
    Result<json> answer = success();
    on_main([&] {
        auto state = load_persistent_state();
        if (!state) {
            answer = fail(state.error());
            return;
        }
        // No URL, or one that normalizes to nothing, leaves the previous binding as it is.
        if (backend_url) {
            auto normalized = normalize_backend_url(*backend_url);
            if (!normalized.empty()) state->auth_backend_url = std::move(normalized);
        }
        if (auto saved = save_persistent_state(*state); !saved) answer = fail(saved.error());
    });
    return answer;
}

Result<json> retrieve_auth_token(TokenStore& tokens, std::string_view builtin_backend_url, const RunOnMain& on_main) {
    const auto stored = KESTROVA_TRY(tokens.read());
    switch (stored.state) {
        case StoredToken::State::Missing:
            return failure("No token");
        case StoredToken::State::Unreadable:
            return failure("Decrypt token failed.");
        case StoredToken::State::Present:
            break;
    }
    if (stored.bytes.empty()) return failure("No token");
    // A JSON string must be UTF-8 to be serialized, so other bytes are reported like an unreadable
    // token.
    if (!is_valid_utf8(stored.bytes)) return failure("Decrypt token failed.");

    Result<bool> bound_here = true;
    on_main([&] {
        auto state = load_persistent_state();
        if (!state) {
            bound_here = fail(state.error());
            return;
        }
        const auto bound = state->auth_backend_url ? normalize_backend_url(*state->auth_backend_url) : std::string();
        // A token without a binding is accepted for any backend. Both sides are normalized, so
        // "host/" and "host" match.
        bound_here = bound.empty() || bound == normalize_backend_url(builtin_backend_url);
    });
    if (!bound_here) return fail(bound_here.error());
    if (*bound_here) return json{{"success", true}, {"token", stored.bytes}};

    // The token was issued by another backend: it and the user it signed in are no longer valid.
    (void)tokens.erase();
    // From here on only an unresolved user file path is reported as an error. The removals and the
    // saving of the cleared binding are best effort.
    Result<void> forgotten;
    on_main([&] {
        auto user_path = app_data_file_path(kUserFile);
        if (!user_path) {
            forgotten = fail(user_path.error());
            return;
        }
        (void)remove_file(*user_path);
        if (auto state = load_persistent_state()) {
            state->auth_backend_url.reset();
            (void)save_persistent_state(*state);
        }
    });
    if (!forgotten) return fail(forgotten.error());
    return failure("Backend URL changed");
}

Result<json> clear_auth_token(TokenStore& tokens, const RunOnMain& on_main) {
    KESTROVA_TRY_VOID(tokens.erase());
    Result<json> answer = success();
    // Reached only after a successful erase: a failed one returns first and keeps the binding, so
    // a leftover token is still checked against its backend.
    on_main([&] {
        auto state = load_persistent_state();
        if (!state) {
            answer = fail(state.error());
            return;
        }
        state->auth_backend_url.reset();
        if (auto saved = save_persistent_state(*state); !saved) answer = fail(saved.error());
    });
    return answer;
}

Result<json> store_user(const json& user) {
    return store_json_file(kUserFile, user);
}
Result<json> retrieve_user() {
    return retrieve_json_file(kUserFile, "user", "Not found");
}
Result<json> clear_user() {
    return clear_file(kUserFile);
}

Result<json> store_guest_session(const json& guest_data) {
    return store_json_file(kGuestSessionFile, guest_data);
}
Result<json> retrieve_guest_session() {
    return retrieve_json_file(kGuestSessionFile, "guestData", "No guest session found");
}
Result<json> clear_guest_session() {
    return clear_file(kGuestSessionFile);
}

Result<json> check_guest_mode() {
    const auto state = KESTROVA_TRY(load_persistent_state());
    return json{{"success", true}, {"isGuest", state.guest_mode}};
}

Result<json> set_guest_mode(bool is_guest) {
    // The whole state is loaded and saved again so that its other fields, such as the backend
    // binding, survive the change.
    auto state = KESTROVA_TRY(load_persistent_state());
    state.guest_mode = is_guest;
    KESTROVA_TRY_VOID(save_persistent_state(state));
    return success();
}

json safe_storage_availability(const TokenStore& tokens) {
    return json{{"available", tokens.is_protected()}};
}

}  // namespace kestrova
