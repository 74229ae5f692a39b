#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrova {

// A blocking-work pool that grows when every worker is busy, so a long download never starves a
// short request. Idle workers above the core count retire after a while.
//
// Work for one remote host goes through a lane: at most `limit` of its tasks run at once and the
// rest wait in the lane without holding a worker, so a host that never answers cannot take the
// whole pool.
class AsyncRuntime {
public:
    explicit AsyncRuntime(std::size_t max_threads = 128);
    ~AsyncRuntime();
    AsyncRuntime(const AsyncRuntime&) = delete;
    AsyncRuntime& operator=(const AsyncRuntime&) = delete;

    void spawn(std::function<void()> task);
    // Tasks of one lane start in the order they were spawned.
    void spawn_in_lane(const std::string& lane, std::size_t limit, std::function<void()> task);

    // Blocks until every queued and running task has finished (tests and shutdown).
    void wait_idle();

    // The process-wide runtime, created on first use.
    static AsyncRuntime& global();

private:
    struct Lane {
        std::size_t running = 0;
        std::size_t limit = 1;
        std::deque<std::function<void()>> waiting;
    };

    void worker_loop();
    // With the lock held: queues a task and adds a worker when none is idle.
    void enqueue_locked(std::function<void()> task);
    std::function<void()> lane_task(const std::string& lane, std::function<void()> task);
    void finish_lane_task(const std::string& lane);

    std::mutex m_mutex;
    std::condition_variable m_work_ready;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    std::map<std::string, Lane> m_lanes;
    std::vector<std::thread> m_threads;
    std::size_t m_max_threads;
    std::size_t m_idle_workers = 0;
    std::size_t m_running = 0;
    bool m_stopping = false;
};

}  // namespace kestrova
