#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "app/command_table.hpp"
#include "core/json.hpp"

namespace kestrova {

// Where an async command waits for its turn on the pool (see AsyncRuntime::spawn_in_lane).
struct CommandLane {
    std::string key;
    std::size_t limit = 1;
};

// Requests to one host at a time; a hung host holds at most this many workers.
inline constexpr std::size_t kHostLaneLimit = 6;

// Commands that talk to a remote host share the lane of its allow-list entry; the Secret Service
// commands share one serial lane, so they answer in the order they were called. Other commands
// have none.
std::optional<CommandLane> command_lane(const CommandDefinition& command, const json& arguments);

}  // namespace kestrova
