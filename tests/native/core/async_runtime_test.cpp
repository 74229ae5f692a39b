#include "core/async_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>

namespace kestrova {
namespace {

using namespace std::chrono_literals;

// A worker that was woken but has not yet taken its task must not count as free: a task queued
// right behind it would otherwise wait for the first one to end.
TEST(AsyncRuntime, AQueuedTaskNeverWaitsBehindABusyWorker) {
    AsyncRuntime runtime(8);
    for (int round = 0; round < 50; ++round) {
        runtime.spawn([] {});
        runtime.wait_idle();  // one idle worker now
        std::promise<void> released;
        auto release = released.get_future().share();
        std::atomic<bool> freed{false};
        runtime.spawn([release, &freed] { freed = release.wait_for(5s) == std::future_status::ready; });
        runtime.spawn([&released] { released.set_value(); });
        runtime.wait_idle();
        ASSERT_TRUE(freed) << "round " << round << ": the second task waited behind the first";
    }
}

// A task still waiting for its lane when its start-by time comes leaves the lane and runs at once,
// told that it is late; the lane's running task and the tasks behind it are unaffected.
TEST(AsyncRuntime, ALaneTaskPastItsStartByRunsLateOutsideTheLane) {
    AsyncRuntime runtime(4);
    const auto due = AsyncRuntime::Clock::now() + 1h;  // far off: only the test moves the clock
    std::promise<void> unblock;
    auto blocker = unblock.get_future().share();
    std::promise<AsyncRuntime::Start> late_start;
    std::promise<AsyncRuntime::Start> next_start;
    std::atomic<bool> late_ran{false};
    runtime.spawn_in_lane("host:a", 1, [blocker] { blocker.wait(); });
    runtime.spawn_in_lane("host:a", 1, due, [&](AsyncRuntime::Start s) {
        late_ran = true;
        late_start.set_value(s);
    });
    runtime.spawn_in_lane("host:a", 1, std::nullopt, [&](AsyncRuntime::Start s) { next_start.set_value(s); });

    runtime.expire_waiting(due - 1ms);
    EXPECT_FALSE(late_ran);
    auto late = late_start.get_future();

    runtime.expire_waiting(due);
    ASSERT_EQ(late.wait_for(5s), std::future_status::ready) << "the late task stayed in the lane";
    EXPECT_EQ(late.get(), AsyncRuntime::Start::TooLate);

    auto next = next_start.get_future();
    EXPECT_EQ(next.wait_for(0ms), std::future_status::timeout) << "the lane's limit was not kept";
    unblock.set_value();
    ASSERT_EQ(next.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(next.get(), AsyncRuntime::Start::InTime);
    runtime.wait_idle();
}

// Every worker the pool may have is held and more work waits; a serial lane with a room of its own
// still runs at once, several times over, and its thread never takes the waiting shared work.
TEST(AsyncRuntime, AReservedLaneRunsWhileEveryWorkerIsHeld) {
    AsyncRuntime runtime(2);
    std::promise<void> unblock;
    auto blocker = unblock.get_future().share();
    std::mutex mutex;
    std::condition_variable started_changed;
    int started = 0;
    auto started_now = [&] {
        std::lock_guard lock(mutex);
        return started;
    };
    for (int i = 0; i < 5; ++i) {
        runtime.spawn([&, blocker] {
            {
                std::lock_guard lock(mutex);
                ++started;
            }
            started_changed.notify_all();
            blocker.wait();
        });
    }
    {
        // Both pool workers are held before the lane asks for room.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(started_changed.wait_for(lock, 5s, [&] { return started == 2; }));
    }
    for (int round = 0; round < 3; ++round) {
        std::promise<void> ran;
        auto done = ran.get_future();
        runtime.spawn_in_lane("files", 1, std::nullopt, [&ran](AsyncRuntime::Start) { ran.set_value(); },
                              AsyncRuntime::Room::Reserved);
        ASSERT_EQ(done.wait_for(5s), std::future_status::ready) << "round " << round << ": the lane waited";
    }
    EXPECT_EQ(started_now(), 2) << "a reserved thread took shared work";
    unblock.set_value();
    runtime.wait_idle();
    EXPECT_EQ(started_now(), 5);
}

// Tasks that wait on a remote host run on network threads: many in flight hold none of the pool's
// workers, a lane's own limit still holds, and so does the room's cap on threads.
TEST(AsyncRuntime, NetworkLanesHoldNoPoolWorkers) {
    struct Case {
        std::string what;
        std::size_t network_threads;
        std::size_t lane_limit;
        int blocked;
        int running;  // how many of the blocked tasks run at once
    };
    const Case cases[] = {
        {"many in flight for one host", 64, 64, 40, 40},
        {"the lane's limit", 64, 3, 10, 3},
        {"the room's cap", 5, 64, 10, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AsyncRuntime runtime(1, c.network_threads);
        std::promise<void> unblock;
        auto blocker = unblock.get_future().share();
        std::mutex mutex;
        std::condition_variable changed;
        int running = 0;
        for (int i = 0; i < c.blocked; ++i) {
            runtime.spawn_in_lane("host:hung", c.lane_limit, std::nullopt,
                                  [&, blocker](AsyncRuntime::Start) {
                                      {
                                          std::lock_guard lock(mutex);
                                          ++running;
                                      }
                                      changed.notify_all();
                                      blocker.wait();
                                  },
                                  AsyncRuntime::Room::Network);
        }
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return running == c.running; }));
        }
        // The pool's only worker is free for other work.
        std::promise<void> ran;
        auto done = ran.get_future();
        runtime.spawn([&ran] { ran.set_value(); });
        ASSERT_EQ(done.wait_for(5s), std::future_status::ready) << "the network lane held the pool's worker";
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(running, c.running) << "more ran at once than the limits allow";
        }
        unblock.set_value();
        runtime.wait_idle();
        EXPECT_EQ(running, c.blocked);
    }
}

}  // namespace
}  // namespace kestrova
