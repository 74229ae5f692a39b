#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/on_demand_thread.hpp"

namespace kestrova {

// A blocking-work pool that grows when every worker is busy, so a long download never starves a
// short request, and gives back what it grew: a worker idle for `kIdleLifetime` retires.
//
// Work for one remote host goes through a lane: at most `limit` of its tasks run at once and the
// rest wait in the lane without holding a worker, so a host that never answers cannot take the
// whole pool. A waiting task may carry a start-by time: when it is still waiting then, it leaves
// the lane and runs at once, told that it is too late, so a caller's time-out also covers the wait.
//
// A serial lane may have a room of its own: its task goes ahead of the queue and gets a worker
// even when hung hosts hold every worker the pool may grow to (a few threads are kept for that).
//
// Lanes of the network room run on threads of their own, up to `max_network_threads` tasks in
// flight in all: a task there mostly waits on a remote host, so many may be in flight for one host
// without any of them holding a worker of the pool. Beyond that they wait in their lanes, where
// their start-by times still hold. A finished task's thread goes to the waiting lane with the
// fewest in flight, and a share of the room is kept for quiet hosts, so hosts that hang with a
// full lane each never hold up a request to another host.
//
// When the system refuses a thread and no worker of the task's room is left to take it, the task
// runs at once on the caller's thread, told that it got none (Start::NoThread), so it can answer
// with an error instead of waiting for ever.
struct RuntimeSeams {
    using ThreadStarter = OnDemandThread::Starter;
    std::function<std::chrono::steady_clock::time_point()> now;
    // Starts a thread, or answers why the system refused one.
    ThreadStarter start_thread;
    // Without it, only expire_waiting() and retire_idle() move time on (tests with a still clock).
    bool timer = true;
};

class AsyncRuntime {
public:
    using Clock = std::chrono::steady_clock;
    // Withdrawn: the caller called the task off while it waited for its lane.
    enum class Start { InTime, TooLate, NoThread, Withdrawn };
    // Names a lane task for withdraw().
    using Ticket = std::uint64_t;
    enum class Room { Shared, Reserved, Network };
    using LaneTask = std::function<void(Start)>;

    // Threads beyond `max_threads` that serve only the reserved lanes.
    static constexpr std::size_t kReservedThreads = 4;
    static constexpr std::size_t kDefaultNetworkThreads = 1024;
    // One part in this many of the network room is kept for hosts with fewer than
    // kQuietHostInFlight tasks in flight (none for a room of fewer than 8).
    static constexpr std::size_t kQuietHostShareDivisor = 8;
    static constexpr std::size_t kQuietHostInFlight = 2;
    static constexpr std::chrono::seconds kIdleLifetime{20};

    using ThreadStarter = RuntimeSeams::ThreadStarter;
    using Seams = RuntimeSeams;
    // std::thread's own start, its refusal as text.
    static std::expected<std::thread, std::string> start_std_thread(std::function<void()> body);

    explicit AsyncRuntime(std::size_t max_threads = 128, std::size_t max_network_threads = kDefaultNetworkThreads,
                          Seams seams = {});
    ~AsyncRuntime();
    AsyncRuntime(const AsyncRuntime&) = delete;
    AsyncRuntime& operator=(const AsyncRuntime&) = delete;

    // False when no thread could take the task: it never runs.
    bool spawn(std::function<void()> task);
    // The task always runs, told whether it got a thread.
    void spawn_told(LaneTask task);
    // Tasks of one lane start in the order they were spawned.
    void spawn_in_lane(const std::string& lane, std::size_t limit, std::function<void()> task);
    Ticket spawn_in_lane(const std::string& lane, std::size_t limit, std::optional<Clock::time_point> start_by,
                         LaneTask task, Room room = Room::Shared);
    // A task still waiting for its lane leaves it at once and runs outside it, told Withdrawn.
    // False when it is no longer waiting (it runs or ran already).
    bool withdraw(Ticket ticket);

    // Sends every lane task whose start-by time is at or before `now` on its way as too late. A
    // timer thread does this by itself; tests call it to stand in for the clock.
    void expire_waiting(Clock::time_point now);
    // Retires every worker idle since `now - kIdleLifetime` or earlier and waits until they are gone.
    // The timer thread does this by itself; tests call it to stand in for the clock.
    void retire_idle(Clock::time_point now);

    // Blocks until every queued and running task has finished (tests and shutdown).
    void wait_idle();

    // Threads that serve tasks (every room), idle or not; the timer is not counted.
    std::size_t workers();
    // The system's text for the last thread it refused.
    std::string last_thread_refusal();

    // The process-wide runtime, created on first use.
    static AsyncRuntime& global();

private:
    struct Waiting {
        LaneTask task;
        std::optional<Clock::time_point> start_by;
        Ticket ticket = 0;
    };
    struct Lane {
        std::size_t running = 0;
        std::size_t limit = 1;
        Room room = Room::Shared;
        std::deque<Waiting> waiting;
    };
    struct Worker {
        Room room = Room::Shared;
        bool idle = false;
        bool retire = false;
        Clock::time_point idle_since{};
        std::thread thread;
    };
    struct RoomState {
        std::deque<LaneTask> queue;
        std::condition_variable ready;
        std::size_t workers = 0;
        std::size_t idle = 0;
    };

    RoomState& room(Room which) { return m_rooms[static_cast<std::size_t>(which)]; }
    // Pool workers take reserved tasks first; the workers of a room (reserved, network) take only
    // the tasks of their own queue.
    bool has_work_locked(Room which);
    void worker_loop(std::list<Worker>::iterator self);
    // With the lock held: queues a task and adds a worker when the idle ones cannot take it. Answers
    // the task back when it has no thread to run on.
    std::optional<LaneTask> enqueue_locked(LaneTask task, Room room);
    bool start_worker_locked(Room room);
    void ensure_timer_locked();
    void timer_loop();
    void expire_locked(Clock::time_point now, std::vector<LaneTask>& refused);
    // Flags the workers due to retire, waits until each is gone or busy again, joins them.
    void retire_locked(std::unique_lock<std::mutex>& lock, Clock::time_point now);
    bool idle_locked() const;
    std::optional<Clock::time_point> next_deadline_locked() const;
    LaneTask lane_task(const std::string& lane, LaneTask task);
    // Gives back the finished task's place in `lane` and answers the next task for its thread:
    // the lane's own next one, or for the network room the waiting lane with the fewest in flight
    // (its name replaces `lane`). None when nothing may start.
    std::optional<LaneTask> next_in_lane(std::string& lane);
    // With the lock held: whether the network room takes one more task of `lane`.
    bool network_admits_locked(const Lane& lane) const;
    std::optional<LaneTask> pick_network_locked(std::string& lane);
    void finish_lane_task(const std::string& lane);
    static void run_refused(std::vector<LaneTask>& refused);

    Seams m_seams;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::condition_variable m_timer_wake;
    std::condition_variable m_retired;
    RoomState m_rooms[3];
    std::map<std::string, Lane> m_lanes;
    std::list<Worker> m_workers;
    std::vector<std::thread> m_finished;
    OnDemandThread m_timer;
    std::optional<Clock::time_point> m_timer_deadline;
    std::size_t m_max_threads;
    std::size_t m_max_network_threads;
    std::size_t m_quiet_reserve;
    Ticket m_next_ticket = 1;
    // Network lane tasks in flight (running, or queued for a network thread).
    std::size_t m_network_in_flight = 0;
    std::size_t m_running = 0;
    std::size_t m_retiring = 0;
    std::string m_last_refusal;
    bool m_stopping = false;
};

}  // namespace kestrova
