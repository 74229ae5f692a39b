#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace kestrova {

// The page's origin: the custom scheme and its one host.
inline constexpr std::string_view kAppScheme = "kestrova";
inline constexpr std::string_view kAppHost = "app";
inline constexpr std::string_view kAppOrigin = "kestrova://app";

// One invocation as the bridge script posts it: {key, cmd, args?, bytes?}.
struct InvokeMessage {
    std::string cmd;
    json args = json::object();
    bool bytes_payload = false;
};

// Invoke messages nested deeper than this are refused before they are parsed: values that deep
// are never legitimate and every recursive walk over them risks the stack.
inline constexpr std::size_t kMaxInvokeNesting = 128;

// Whether the arrays and objects of a JSON text nest at most `limit` deep. Scans the raw text
// (strings skipped), so it is safe on any input; it does not validate the text.
bool json_nesting_within(std::string_view text, std::size_t limit);

// Refuses a message without the process's invoke key or without a command name. The refusal text
// is the shell's own and travels as plain text.
std::expected<InvokeMessage, std::string> parse_invoke_message(const json& message,
                                                               std::string_view invoke_key);

// What the bridge script receives: {"ok":true,"value":...} or {"ok":false,"error":...}.
json reply_envelope(bool ok, json payload);

// A call of the bridge's dispatcher with the event, ASCII-escaped so no character can break the script.
std::string event_dispatch_script(std::string_view event, const json& payload);

// "plugin:window|close" -> {"window", "close"}.
struct PluginCommand {
    std::string plugin;
    std::string command;
};
std::optional<PluginCommand> parse_plugin_command(std::string_view name);

// Event names: letters, digits, '-', '/', ':' and '_'.
bool is_valid_event_name(std::string_view event);

// Whether a URI is on the page's origin (kestrova://app/...).
bool is_app_origin_uri(std::string_view uri);

// A fresh random key (hex of 32 random bytes).
std::string random_invoke_key();

// Whether two primary presses on the drag region make a double click.
struct PressPoint {
    std::uint32_t time_ms = 0;
    double x_root = 0;
    double y_root = 0;
};
bool is_double_click(const PressPoint& first, const PressPoint& second, std::uint32_t max_interval_ms,
                     int max_distance);

}  // namespace kestrova
