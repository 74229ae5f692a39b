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

// Requests in flight are sized from the limit the process has: a reserve stays for the window and
// the file commands, each request counts its descriptors, and the room stays within its bounds.
TEST(DescriptorLimit, NetworkRoomFitsTheDescriptorBudget) {
    struct Case {
        std::uint64_t limit;
        std::size_t most;
        std::size_t room;
    };
    const Case cases[] = {
        {1024, 1024, 160},      // a desktop's common hard limit
        {4096, 1024, 928},
        {524288, 1024, 1024},   // systemd's usual hard limit: the runtime's own cap rules
        {RLIM_INFINITY, 1024, 1024},
        {256, 1024, 8},         // below the reserve: still a few
        {256, 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        EXPECT_EQ(network_room(c.limit, c.most), c.room);
    }

    // The limit in force is the one read.
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    struct Restore {
        rlimit limit;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{original};
    rlimit desktop = original;
    desktop.rlim_cur = std::min<rlim_t>(1024, original.rlim_max);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &desktop), 0);
    EXPECT_EQ(network_room_now(1024), network_room(desktop.rlim_cur, 1024));
    EXPECT_LE(network_room_now(1024) * kDescriptorsPerRequest + kDescriptorReserve, desktop.rlim_cur);
}

}  // namespace
}  // namespace kestrova
