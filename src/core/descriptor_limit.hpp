#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.hpp"

namespace kestrova {

struct DescriptorLimit {
    std::uint64_t soft = 0;
    std::uint64_t hard = 0;
};

// The process's open-descriptor limit now.
Result<DescriptorLimit> descriptor_limit();

// Raises the soft limit to the hard one: a desktop's usual soft limit of 1,024 is soon reached by
// a burst of requests (each holds a connection), and then every open fails, files included.
// Answers the limit in force afterwards.
Result<DescriptorLimit> raise_descriptor_limit();

// Descriptors kept for everything but requests in flight: the window with WebKit's pipes and
// sockets, GTK, the file commands, the developer log and the HTTP client's idle sessions.
inline constexpr std::uint64_t kDescriptorReserve = 384;
// What one request in flight may hold at once: its connection, the wake-up pair of its transfer and
// one more for a name look-up or the file a download writes.
inline constexpr std::uint64_t kDescriptorsPerRequest = 4;
// Requests in flight allowed however low the limit is: the app still reaches the network.
inline constexpr std::size_t kLeastNetworkRoom = 8;

// How many requests may be in flight at once (at most `most`) so that they and the reserve fit in
// `limit` descriptors; the rest wait for their turn.
std::size_t network_room(std::uint64_t limit, std::size_t most);

// The same for the limit in force now; `most` when it cannot be read.
std::size_t network_room_now(std::size_t most);

}  // namespace kestrova
