#include "core/descriptor_limit.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>

namespace kestrova {
namespace {

// Lowers the soft descriptor limit for one test (never past the hard one) and puts it back after.
class SoftLimitFor {
  public:
    explicit SoftLimitFor(rlim_t soft) {
        m_ok = ::getrlimit(RLIMIT_NOFILE, &m_original) == 0;
        rlimit lowered = m_original;
        lowered.rlim_cur = std::min(soft, m_original.rlim_max);
        m_ok = m_ok && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
        m_soft = lowered.rlim_cur;
    }
    ~SoftLimitFor() { ::setrlimit(RLIMIT_NOFILE, &m_original); }
    SoftLimitFor(const SoftLimitFor&) = delete;
    SoftLimitFor& operator=(const SoftLimitFor&) = delete;

    bool ok() const { return m_ok; }
    rlim_t soft() const { return m_soft; }
    rlim_t hard() const { return m_original.rlim_max; }

  private:
    rlimit m_original{};
    rlim_t m_soft = 0;
    bool m_ok = false;
};

// Started with a desktop's low soft limit, the process raises it to the hard one; raising again
// changes nothing.
TEST(DescriptorLimit, RaisesTheSoftLimitToTheHardOne) {
    SoftLimitFor lowered(256);
    ASSERT_TRUE(lowered.ok());
    ASSERT_EQ(descriptor_limit().value().soft, lowered.soft());

    for (int round = 0; round < 2; ++round) {
        auto raised = raise_descriptor_limit();
        ASSERT_TRUE(raised.has_value()) << raised.error().message;
        EXPECT_EQ(raised->soft, static_cast<std::uint64_t>(lowered.hard()));
        EXPECT_EQ(raised->hard, static_cast<std::uint64_t>(lowered.hard()));
        rlimit now{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
        EXPECT_EQ(now.rlim_cur, lowered.hard());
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
    SoftLimitFor desktop(1024);
    ASSERT_TRUE(desktop.ok());
    EXPECT_EQ(network_room_now(1024), network_room(desktop.soft(), 1024));
    EXPECT_LE(network_room_now(1024) * kDescriptorsPerRequest + kDescriptorReserve, desktop.soft());
}

}  // namespace
}  // namespace kestrova
