#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_table.hpp"
#include "core/async_runtime.hpp"
#include "core/command_error.hpp"
#include "core/json.hpp"

namespace kestrova {

// Where an async command waits for its turn on the pool (see AsyncRuntime::spawn_in_lane).
struct CommandLane {
    std::string key;
    std::size_t limit = 1;
    // A call still waiting then is answered with `late_error` instead of running: its time-out
    // counts from the call, the wait in the lane included.
    std::optional<std::chrono::steady_clock::time_point> start_by;
    CommandError late_error;
    // Reserved: never waits for workers that other lanes hold (see AsyncRuntime::Room).
    AsyncRuntime::Room room = AsyncRuntime::Room::Shared;
};

// Requests in flight to one host at a time; the rest wait in the host's lane, each no longer than
// its own time-out. They run in the network room, so a host that hangs holds none of the pool's
// workers, and a burst of hundreds of requests to one host holds this many threads and connections,
// not hundreds.
inline constexpr std::size_t kHostRequestLimit = 32;
// Archive downloads from one host at a time; a host whose downloads trickle holds at most this
// many workers of the pool.
inline constexpr std::size_t kHostDownloadLimit = 6;

// The serial lane of the file commands that run on the pool. It has a room of its own: hosts that
// hang can hold every worker of the pool, and the page's file work must still go on.
inline constexpr std::string_view kFileLane = "files";
bool runs_in_file_lane(std::string_view command_name);

// Commands that talk to a remote host share the lane of that host; the Secret Service commands
// share one serial lane, so they answer in the order they were called, and so do the file commands
// of the file lane. Other commands have none.
// `called_at` is when the page's call arrived.
std::optional<CommandLane> command_lane(const CommandDefinition& command, const json& arguments,
                                        std::chrono::steady_clock::time_point called_at = std::chrono::steady_clock::now());

}  // namespace kestrova
