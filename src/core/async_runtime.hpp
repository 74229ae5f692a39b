#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrova {

// A blocking-work pool that grows when every worker is busy, so a long download never starves a
// short request. Idle workers above the core count retire after a while.
//
// Work for one remote host goes through a lane: at most `limit` of its tasks run at once and the
// rest wait in the lane without holding a worker, so a host that never answers cannot take the
// whole pool. A waiting task may carry a start-by time: when it is still waiting then, it leaves
// the lane and runs at once, told that it is too late, so a caller's time-out also covers the wait.
//
// A serial lane may have a room of its own: its task goes ahead of the queue and gets a worker
// even when hung hosts hold every worker the pool may grow to (a few threads are kept for that).
//
// Lanes of the network room run on threads of their own, up to `max_network_threads`: a task
// there mostly waits on a remote host, so many may be in flight for one host without any of them
// holding a worker of the pool.
class AsyncRuntime {
public:
    using Clock = std::chrono::steady_clock;
    enum class Start { InTime, TooLate };
    enum class Room { Shared, Reserved, Network };
    using LaneTask = std::function<void(Start)>;

    // Threads beyond `max_threads` that serve only the reserved lanes.
    static constexpr std::size_t kReservedThreads = 4;
    static constexpr std::size_t kDefaultNetworkThreads = 1024;

    explicit AsyncRuntime(std::size_t max_threads = 128, std::size_t max_network_threads = kDefaultNetworkThreads);
    ~AsyncRuntime();
    AsyncRuntime(const AsyncRuntime&) = delete;
    AsyncRuntime& operator=(const AsyncRuntime&) = delete;

    void spawn(std::function<void()> task);
    // Tasks of one lane start in the order they were spawned.
    void spawn_in_lane(const std::string& lane, std::size_t limit, std::function<void()> task);
    void spawn_in_lane(const std::string& lane, std::size_t limit, std::optional<Clock::time_point> start_by,
                       LaneTask task, Room room = Room::Shared);

    // Sends every lane task whose start-by time is at or before `now` on its way as too late. A
    // timer thread does this by itself; tests call it to stand in for the clock.
    void expire_waiting(Clock::time_point now);

    // Blocks until every queued and running task has finished (tests and shutdown).
    void wait_idle();

    // The process-wide runtime, created on first use.
    static AsyncRuntime& global();

private:
    struct Waiting {
        LaneTask task;
        std::optional<Clock::time_point> start_by;
    };
    struct Lane {
        std::size_t running = 0;
        std::size_t limit = 1;
        Room room = Room::Shared;
        std::deque<Waiting> waiting;
    };

    // Pool workers take reserved tasks first; the workers of a room (reserved, network) take only
    // the tasks of their own queue, counting themselves in `idle` while they wait.
    void worker_loop();
    void room_worker_loop(std::condition_variable& ready, std::size_t& idle, std::deque<std::function<void()>>& queue);
    // With the lock held: takes the queue's first task and runs it with the lock released.
    void run_front_unlocked(std::unique_lock<std::mutex>& lock, std::deque<std::function<void()>>& from);
    void timer_loop();
    // With the lock held: queues a task and adds a worker when the idle ones cannot take it.
    void enqueue_locked(std::function<void()> task, Room room = Room::Shared);
    void expire_locked(Clock::time_point now);
    std::size_t pool_workers_locked() const;
    bool idle_locked() const;
    std::optional<Clock::time_point> next_start_by_locked() const;
    std::function<void()> lane_task(const std::string& lane, LaneTask task);
    void finish_lane_task(const std::string& lane);

    std::mutex m_mutex;
    std::condition_variable m_work_ready;
    std::condition_variable m_idle;
    std::condition_variable m_timer_wake;
    std::deque<std::function<void()>> m_queue;
    std::deque<std::function<void()>> m_reserved_queue;
    std::condition_variable m_reserve_ready;
    std::deque<std::function<void()>> m_network_queue;
    std::condition_variable m_network_ready;
    std::map<std::string, Lane> m_lanes;
    std::vector<std::thread> m_threads;
    std::thread m_timer;
    std::size_t m_max_threads;
    std::size_t m_max_network_threads;
    std::size_t m_network_workers = 0;
    std::size_t m_idle_network_workers = 0;
    std::size_t m_idle_workers = 0;
    std::size_t m_reserve_workers = 0;
    std::size_t m_idle_reserve_workers = 0;
    std::size_t m_running = 0;
    bool m_stopping = false;
};

}  // namespace kestrova
