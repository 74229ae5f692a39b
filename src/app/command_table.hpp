#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace kestrova {

enum class CommandKind { Sync, Async };

enum class ArgType { Text, Bool, U32, U64, TextList, TextMap, Any, Object };

enum class Presence { Required, Optional };

struct ArgDefinition {
    std::string_view key;
    ArgType type;
    Presence presence = Presence::Required;
    // The record's name for ArgType::Object (used in refusal texts).
    std::string_view record = {};
    // A record's own shape check (the refusal reason, or nothing when it fits); without one any
    // JSON object passes.
    std::optional<std::string> (*check)(const json& value) = nullptr;
};

struct CommandDefinition {
    std::string_view name;
    CommandKind kind;
    std::vector<ArgDefinition> args;
};

// Every command the page may call by name, in table order.
std::span<const CommandDefinition> command_table();

// Exact, case-sensitive match; names outside 7..29 bytes are never looked at.
const CommandDefinition* match_command(std::string_view name);

}  // namespace kestrova
