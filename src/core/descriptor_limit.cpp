/*
 * Reads the process's RLIMIT_NOFILE, lifts its soft part to the hard ceiling and turns a limit
 * into a count of simultaneous requests. The code keeps no state of its own, so a raise must come
 * before the sizing that should profit from it.
 */
#include "core/descriptor_limit.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestrova {

Result<DescriptorLimit> descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return fail("IO_ERROR", std::string("cannot read the descriptor limit: ") + std::strerror(errno));
    }
    return DescriptorLimit{static_cast<std::uint64_t>(limit.rlim_cur), static_cast<std::uint64_t>(limit.rlim_max)};
}

Result<DescriptorLimit> raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return fail("IO_ERROR", std::string("cannot read the descriptor limit: ") + std::strerror(errno));
    }
    if (limit.rlim_cur != limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return fail("IO_ERROR", std::string("cannot raise the descriptor limit: ") + std::strerror(errno));
        }
    }
    return descriptor_limit();
}

std::size_t network_room(std::uint64_t limit, std::size_t most) {
    // The subtraction is unsigned and would wrap for a limit under the reserve.
    const std::uint64_t spare = limit > kDescriptorReserve ? limit - kDescriptorReserve : 0;
    const std::uint64_t room = spare / kDescriptorsPerRequest;
    // A limit of 1,024 leaves 640 spare, so 160 requests, or `most` if that is less. The inner min
    // covers a `most` below 8: std::clamp needs its lower bound no higher than its upper one.
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(room, std::min(kLeastNetworkRoom, most), most));
}

std::size_t network_room_now(std::size_t most) {
    auto limit = descriptor_limit();
    return limit ? network_room(limit->soft, most) : most;
}

}  // namespace kestrova
