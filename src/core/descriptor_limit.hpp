#pragma once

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

}  // namespace kestrova
