#include "core/descriptor_limit.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>

namespace kestrova {
namespace {

// Started with a desktop's low soft limit, the process raises it to the hard one; raising again
// changes nothing.
TEST(DescriptorLimit, RaisesTheSoftLimitToTheHardOne) {
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    struct Restore {
        rlimit limit;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{original};
    rlimit lowered = original;
    lowered.rlim_cur = std::min<rlim_t>(256, original.rlim_max);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    ASSERT_EQ(descriptor_limit().value().soft, lowered.rlim_cur);

    for (int round = 0; round < 2; ++round) {
        auto raised = raise_descriptor_limit();
        ASSERT_TRUE(raised.has_value()) << raised.error().message;
        EXPECT_EQ(raised->soft, static_cast<std::uint64_t>(original.rlim_max));
        EXPECT_EQ(raised->hard, static_cast<std::uint64_t>(original.rlim_max));
        rlimit now{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
        EXPECT_EQ(now.rlim_cur, original.rlim_max);
    }
}

}  // namespace
}  // namespace kestrova
