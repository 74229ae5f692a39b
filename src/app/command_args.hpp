#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_table.hpp"
#include "core/json.hpp"

namespace kestrova {

// A command's arguments after extraction: every required key is present and of its type, every
// optional key is either absent or of its type (null counts as absent).
class CommandArgs {
public:
    CommandArgs() = default;
    explicit CommandArgs(json values) : m_values(std::move(values)) {}

    bool has(std::string_view key) const;

    std::string text(std::string_view key) const;
    std::optional<std::string> opt_text(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::optional<bool> opt_bool(std::string_view key) const;
    std::uint64_t u64(std::string_view key) const;
    std::optional<std::uint64_t> opt_u64(std::string_view key) const;
    std::optional<std::uint32_t> opt_u32(std::string_view key) const;
    std::vector<std::string> text_list(std::string_view key) const;
    std::optional<std::vector<std::string>> opt_text_list(std::string_view key) const;
    std::optional<std::map<std::string, std::string>> opt_text_map(std::string_view key) const;
    // Any or Object arguments, unchanged; null when absent.
    const json& value(std::string_view key) const;

    const json& values() const { return m_values; }

    // When the page's call arrived (set by the channel; the extraction time otherwise).
    std::chrono::steady_clock::time_point called_at() const { return m_called_at; }
    void set_called_at(std::chrono::steady_clock::time_point at) { m_called_at = at; }
    // Set when the page may call the call off (see PageRequests); null otherwise.
    const std::atomic<bool>* cancelled() const { return m_cancelled; }
    void set_cancelled(const std::atomic<bool>* flag) { m_cancelled = flag; }

private:
    json m_values = json::object();
    std::chrono::steady_clock::time_point m_called_at = std::chrono::steady_clock::now();
    const std::atomic<bool>* m_cancelled = nullptr;
};

// "invalid type: string \"x\", expected a boolean": the refusal text for a value of the wrong type.
std::string invalid_type_text(const json& value, std::string_view expected);

// The channel's refusal text for a missing or ill-typed argument:
// "invalid args `key` for command `name`: <reason>".
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);

// Extracts the row's keys in order and stops at the first refusal, answering its full text.
// `bytes_payload` is true when the page sent raw bytes instead of an argument object.
std::expected<CommandArgs, std::string> extract_arguments(const CommandDefinition& command, const json& arguments,
                                                          bool bytes_payload = false);

}  // namespace kestrova
