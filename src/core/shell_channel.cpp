/*
 * Checks and builds the messages exchanged with the page. An incoming call passes
 * parse_invoke_message, which compares the key before it looks at the command;
 * parse_plugin_command can then split a plugin command into its two parts. Answers go out through
 * reply_envelope and events as a script for the page to run. The functions share no state, so the
 * caller keeps the invoke key and passes it in for each check.
 */
#include "core/shell_channel.hpp"

#include <sodium.h>
#include <cmath>
#include <cstdlib>

#include "core/text.hpp"

namespace kestrova {

// Counts open brackets without parsing, so malformed text can pass and is left to the parser. With
// limit 2, "[[1]]" passes and "[[[" stops at the third bracket; brackets inside strings do not
// count.
bool json_nesting_within(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;  // the escaped character, a quote included
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > limit) return false;
                break;
            case ']':
            case '}':
                // A stray closer must not take the unsigned depth below zero, where it would wrap
                // to a huge value and fail the next opener.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return true;
}

std::expected<InvokeMessage, std::string> parse_invoke_message(const json& message,
                                                               std::string_view invoke_key) {
    if (!message.is_object()) return std::unexpected("invalid invoke message");
    auto key = message.find("key");
    if (key == message.end() || !key->is_string()) return std::unexpected("invalid invoke key");
    const auto& given = key->get_ref<const std::string&>();
    // The sizes must match first, because sodium_memcmp reads invoke_key.size() bytes from both
    // sides. Its time does not depend on where the keys differ.
    if (given.size() != invoke_key.size() ||
        sodium_memcmp(given.data(), invoke_key.data(), invoke_key.size()) != 0) {
        return std::unexpected("invalid invoke key");
    }
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string())
        return std::unexpected("invalid invoke message: no command");
    InvokeMessage parsed;
    parsed.cmd = cmd->get<std::string>();
    if (auto bytes = message.find("bytes"); bytes != message.end() && bytes->is_boolean()) {
        parsed.bytes_payload = bytes->get<bool>();
    }
    // Missing or null args leave the default in place. A non-object sets bytes_payload even when
    // "bytes" was false.
    if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
        if (args->is_object()) {
            parsed.args = *args;
        } else {
            // Anything but an object carries no named arguments.
            parsed.bytes_payload = true;
        }
    }
    return parsed;
}

json reply_envelope(bool ok, json payload) {
    json envelope = json::object();
    envelope["ok"] = ok;
    envelope[ok ? "value" : "error"] = std::move(payload);
    return envelope;
}

std::string event_dispatch_script(std::string_view event, const json& payload) {
    const json name = std::string(event);
    // The && makes the script do nothing while the page has no dispatcher. Both dumps escape
    // non-ASCII characters, and invalid UTF-8 in the payload is replaced instead of throwing.
    return "window.__KESTROVA_DISPATCH__&&window.__KESTROVA_DISPATCH__(" + name.dump(-1, ' ', true) + "," +
           payload.dump(-1, ' ', true, json::error_handler_t::replace) + ")";
}

std::optional<PluginCommand> parse_plugin_command(std::string_view name) {
    if (!name.starts_with("plugin:")) return std::nullopt;
    name.remove_prefix(7);
    // The first bar splits, so "plugin:a|b|c" gives "a" and "b|c"; an empty half is refused.
    const std::size_t bar = name.find('|');
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size()) return std::nullopt;
    return PluginCommand{std::string(name.substr(0, bar)), std::string(name.substr(bar + 1))};
}

bool is_valid_event_name(std::string_view event) {
    if (event.empty()) return false;
    for (char c : event) {
        const bool ok = is_ascii_alnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool is_app_origin_uri(std::string_view uri) {
    const std::string prefix = std::string(kAppOrigin);
    if (!uri.starts_with(prefix)) return false;
    // The origin must end here, or a longer host or port that merely starts with it would match.
    return uri.size() == prefix.size() || uri[prefix.size()] == '/' || uri[prefix.size()] == '?' ||
           uri[prefix.size()] == '#';
}

std::string random_invoke_key() {
    if (sodium_init() < 0) std::abort();
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    // Two digits per byte and the terminator: 32 bytes need 65 characters.
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

bool is_double_click(const PressPoint& first, const PressPoint& second, std::uint32_t max_interval_ms,
                     int max_distance) {
    // Timestamps wrap; the difference in unsigned arithmetic stays right across the wrap.
    const std::uint32_t interval = second.time_ms - first.time_ms;
    // A second press stamped earlier than the first also fails here: 90 - 100 wraps to 4294967286.
    if (interval > max_interval_ms) return false;
    return std::abs(second.x_root - first.x_root) <= max_distance &&
           std::abs(second.y_root - first.y_root) <= max_distance;
}

}  // namespace kestrova
