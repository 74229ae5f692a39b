#include "core/descriptor_limit.hpp"

#include <sys/resource.h>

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

}  // namespace kestrova
