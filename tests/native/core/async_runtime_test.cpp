#include "core/async_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// A clock that only the test moves.
struct StillClock {
    std::shared_ptr<std::atomic<AsyncRuntime::Clock::time_point>> at =
        std::make_shared<std::atomic<AsyncRuntime::Clock::time_point>>(AsyncRuntime::Clock::now());
    AsyncRuntime::Clock::time_point now() const { return at->load(); }
    void advance(std::chrono::milliseconds by) { at->store(at->load() + by); }
    RuntimeSeams seams() const {
        RuntimeSeams seams;
        seams.now = [at = at] { return at->load(); };
        seams.timer = false;
        return seams;
    }
};

// Starts `count` tasks that each hold until all of them run, so each has a thread of its own.
void hold_together(AsyncRuntime& runtime, int count, AsyncRuntime::Room room) {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    for (int i = 0; i < count; ++i) {
        auto task = [&](AsyncRuntime::Start) {
            std::unique_lock lock(mutex);
            ++running;
            changed.notify_all();
            changed.wait_for(lock, 5s, [&] { return running >= count; });
        };
        if (room == AsyncRuntime::Room::Network) {
            runtime.spawn_in_lane("host:" + std::to_string(i), 1, std::nullopt, task, room);
        } else {
            runtime.spawn_told(task);
        }
    }
    runtime.wait_idle();
    ASSERT_EQ(running, count);
}

// What a burst grew is given back: workers of the pool and of the network room retire once idle for
// their lifetime (counted from when each went idle), and the runtime grows again for new work.
TEST(AsyncRuntime, IdleWorkersRetireAndTheRuntimeGrowsAgain) {
    StillClock clock;
    AsyncRuntime runtime(8, 64, clock.seams());
    hold_together(runtime, 4, AsyncRuntime::Room::Shared);
    hold_together(runtime, 6, AsyncRuntime::Room::Network);
    ASSERT_EQ(runtime.workers(), 10u);

    clock.advance(10s);
    std::promise<void> ran;
    runtime.spawn([&ran] { ran.set_value(); });  // one pool worker is idle since now
    ASSERT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
    runtime.wait_idle();

    runtime.retire_idle(clock.now() + AsyncRuntime::kIdleLifetime - 10s - 1ms);
    EXPECT_EQ(runtime.workers(), 10u) << "a worker retired before its idle lifetime";
    runtime.retire_idle(clock.now() + AsyncRuntime::kIdleLifetime - 10s);
    EXPECT_EQ(runtime.workers(), 1u) << "the worker idle for less than its lifetime retired too";
    runtime.retire_idle(clock.now() + AsyncRuntime::kIdleLifetime);
    EXPECT_EQ(runtime.workers(), 0u);

    hold_together(runtime, 3, AsyncRuntime::Room::Network);
    EXPECT_EQ(runtime.workers(), 3u);
}

// A host's lane holds at most its limit of threads however many tasks wait; the rest start in order.
TEST(AsyncRuntime, ALaneHoldsNoMoreThreadsThanItsLimit) {
    AsyncRuntime runtime(2, 1024);
    std::promise<void> unblock;
    auto blocker = unblock.get_future().share();
    std::mutex mutex;
    std::vector<int> order;
    for (int i = 0; i < 100; ++i) {
        runtime.spawn_in_lane("host:busy", 8, std::nullopt, [&, i, blocker](AsyncRuntime::Start) {
            blocker.wait();
            std::lock_guard lock(mutex);
            order.push_back(i);
        }, AsyncRuntime::Room::Network);
    }
    EXPECT_LE(runtime.workers(), 8u);
    unblock.set_value();
    runtime.wait_idle();
    EXPECT_LE(runtime.workers(), 8u);
    ASSERT_EQ(order.size(), 100u);
    // Tasks start in lane order: when the i-th finishes, none beyond the first i + 8 has started.
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_LE(order[i], static_cast<int>(i) + 7) << i;
}

// A thread the system refuses is an answer, never an abort: with no worker left to take it, the task
// runs at once on the caller's thread, told so, and its lane goes on; with a worker left, it waits
// for that one. Once threads come again, work runs as usual.
TEST(AsyncRuntime, ARefusedThreadIsToldToTheTaskNotAnAbort) {
    auto refuse = std::make_shared<std::atomic<bool>>(true);
    RuntimeSeams seams;
    seams.start_thread = [refuse](std::function<void()> body) -> std::expected<std::thread, std::string> {
        if (*refuse) return std::unexpected(std::string("Resource temporarily unavailable"));
        return AsyncRuntime::start_std_thread(std::move(body));
    };
    AsyncRuntime runtime(4, 16, seams);
    const auto caller = std::this_thread::get_id();
    struct Told {
        AsyncRuntime::Start start;
        std::thread::id on;
    };
    std::vector<Told> told;
    auto record = [&](AsyncRuntime::Start start) { told.push_back({start, std::this_thread::get_id()}); };

    runtime.spawn_told(record);
    runtime.spawn_in_lane("host:a", 1, std::nullopt, record, AsyncRuntime::Room::Network);
    runtime.spawn_in_lane("host:a", 1, std::nullopt, record, AsyncRuntime::Room::Network);  // the lane moved on
    runtime.spawn_in_lane("files", 1, std::nullopt, record, AsyncRuntime::Room::Reserved);
    bool plain_ran = false;
    EXPECT_FALSE(runtime.spawn([&plain_ran] { plain_ran = true; }));
    ASSERT_EQ(told.size(), 4u);
    for (const auto& each : told) {
        EXPECT_EQ(each.start, AsyncRuntime::Start::NoThread);
        EXPECT_EQ(each.on, caller);
    }
    EXPECT_FALSE(plain_ran);
    EXPECT_EQ(runtime.last_thread_refusal(), "Resource temporarily unavailable");
    EXPECT_EQ(runtime.workers(), 0u);

    // One worker, then refusals: the second task waits for that worker instead of failing.
    *refuse = false;
    std::promise<void> unblock;
    auto blocker = unblock.get_future().share();
    std::promise<AsyncRuntime::Start> first_started;
    runtime.spawn_told([&, blocker](AsyncRuntime::Start start) {
        first_started.set_value(start);
        blocker.wait();
    });
    ASSERT_EQ(first_started.get_future().get(), AsyncRuntime::Start::InTime);
    *refuse = true;
    std::promise<AsyncRuntime::Start> second;
    auto second_start = second.get_future();
    runtime.spawn_told([&](AsyncRuntime::Start start) { second.set_value(start); });
    EXPECT_EQ(second_start.wait_for(0ms), std::future_status::timeout);
    unblock.set_value();
    ASSERT_EQ(second_start.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(second_start.get(), AsyncRuntime::Start::InTime);
    runtime.wait_idle();
}

// Blocked network tasks: each holds its thread until the test lets them all go.
struct HeldNetwork {
    std::promise<void> unblock;
    std::shared_future<void> blocker = unblock.get_future().share();
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;

    void hold(AsyncRuntime& runtime, const std::string& lane, std::size_t limit) {
        runtime.spawn_in_lane(lane, limit, std::nullopt, [this, blocker = blocker](AsyncRuntime::Start) {
            {
                std::lock_guard lock(mutex);
                ++running;
            }
            changed.notify_all();
            blocker.wait();
        }, AsyncRuntime::Room::Network);
    }
    bool wait_running(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return running == count; });
    }
};

// A burst over a few hosts that hold every request fills the network room as far as it may; a
// request to another host still starts at once, and so does a second one to it, while the busy
// hosts wait for their turn.
TEST(AsyncRuntime, BusyHostsLeaveRoomForAnotherHost) {
    constexpr std::size_t kRoom = 16;  // two of them kept for quiet hosts
    AsyncRuntime runtime(1, kRoom);
    HeldNetwork held;
    for (int i = 0; i < 32; ++i) held.hold(runtime, "host:busy" + std::to_string(i % 4), 32);
    const int busy = static_cast<int>(kRoom - kRoom / AsyncRuntime::kQuietHostShareDivisor);
    ASSERT_TRUE(held.wait_running(busy));
    for (int i = 0; i < 2; ++i) {
        std::promise<AsyncRuntime::Start> started;
        auto start = started.get_future();
        runtime.spawn_in_lane("host:quiet", 32, std::nullopt, [&started](AsyncRuntime::Start s) { started.set_value(s); },
                              AsyncRuntime::Room::Network);
        ASSERT_EQ(start.wait_for(5s), std::future_status::ready) << "request " << i << " to the quiet host waited";
        EXPECT_EQ(start.get(), AsyncRuntime::Start::InTime);
    }
    {
        std::lock_guard lock(held.mutex);
        EXPECT_EQ(held.running, busy) << "a busy host took the quiet hosts' share";
    }
    held.unblock.set_value();
    runtime.wait_idle();
    EXPECT_EQ(held.running, 32);
}

// A network task that waits because every thread of the room is held still leaves at its start-by
// time, told that it is late.
TEST(AsyncRuntime, ATaskWaitingForAFullNetworkRoomLeavesAtItsStartBy) {
    StillClock clock;
    AsyncRuntime runtime(1, 4, clock.seams());
    HeldNetwork held;
    for (int host = 0; host < 4; ++host) held.hold(runtime, "host:busy" + std::to_string(host), 32);
    ASSERT_TRUE(held.wait_running(4));
    std::promise<AsyncRuntime::Start> started;
    auto start = started.get_future();
    const auto due = clock.now() + 15s;
    runtime.spawn_in_lane("host:other", 32, due, [&started](AsyncRuntime::Start s) { started.set_value(s); },
                          AsyncRuntime::Room::Network);
    runtime.expire_waiting(due - 1ms);
    EXPECT_EQ(start.wait_for(0ms), std::future_status::timeout);
    runtime.expire_waiting(due);
    ASSERT_EQ(start.wait_for(5s), std::future_status::ready) << "still waiting for a thread past its start-by";
    EXPECT_EQ(start.get(), AsyncRuntime::Start::TooLate);
    held.unblock.set_value();
    runtime.wait_idle();
}

// When a thread of a full room comes free it goes to the waiting host with the fewest in flight,
// not to the next task of the host it served.
TEST(AsyncRuntime, AFreedNetworkThreadGoesToTheLeastServedHost) {
    AsyncRuntime runtime(1, 4);
    std::promise<void> first_done;
    auto first = first_done.get_future().share();
    HeldNetwork held;
    runtime.spawn_in_lane("host:busy", 32, std::nullopt, [first](AsyncRuntime::Start) { first.wait(); },
                          AsyncRuntime::Room::Network);
    for (int i = 0; i < 3; ++i) held.hold(runtime, "host:busy", 32);
    ASSERT_TRUE(held.wait_running(3));
    held.hold(runtime, "host:busy", 32);  // waits: the room is full
    std::promise<void> other_ran;
    auto other = other_ran.get_future();
    runtime.spawn_in_lane("host:other", 32, std::nullopt, [&other_ran](AsyncRuntime::Start) { other_ran.set_value(); },
                          AsyncRuntime::Room::Network);
    EXPECT_EQ(other.wait_for(0ms), std::future_status::timeout);
    first_done.set_value();
    ASSERT_EQ(other.wait_for(5s), std::future_status::ready) << "the freed thread stayed with the busy host";
    held.unblock.set_value();
    runtime.wait_idle();
    EXPECT_EQ(held.running, 4);
}

// A task withdrawn while it waits for its lane leaves at once, told so, and takes no place there;
// one that already runs cannot be withdrawn.
TEST(AsyncRuntime, AWithdrawnTaskLeavesItsLaneAtOnce) {
    AsyncRuntime runtime(2, 8);
    HeldNetwork held;
    held.hold(runtime, "host:a", 1);
    ASSERT_TRUE(held.wait_running(1));
    std::promise<AsyncRuntime::Start> withdrawn;
    auto withdrawn_start = withdrawn.get_future();
    const auto ticket = runtime.spawn_in_lane("host:a", 1, std::nullopt,
                                              [&withdrawn](AsyncRuntime::Start s) { withdrawn.set_value(s); },
                                              AsyncRuntime::Room::Network);
    std::promise<AsyncRuntime::Start> behind;
    auto behind_start = behind.get_future();
    runtime.spawn_in_lane("host:a", 1, std::nullopt, [&behind](AsyncRuntime::Start s) { behind.set_value(s); },
                          AsyncRuntime::Room::Network);

    EXPECT_TRUE(runtime.withdraw(ticket));
    ASSERT_EQ(withdrawn_start.wait_for(5s), std::future_status::ready) << "the withdrawn task stayed in its lane";
    EXPECT_EQ(withdrawn_start.get(), AsyncRuntime::Start::Withdrawn);
    EXPECT_FALSE(runtime.withdraw(ticket));
    EXPECT_EQ(behind_start.wait_for(0ms), std::future_status::timeout) << "the lane's limit was not kept";

    held.unblock.set_value();
    ASSERT_EQ(behind_start.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(behind_start.get(), AsyncRuntime::Start::InTime);
    runtime.wait_idle();
}

}  // namespace
}  // namespace kestrova
