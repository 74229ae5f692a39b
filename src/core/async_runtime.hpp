#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrova {

// A blocking-work pool that grows when every worker is busy, so a long download never starves a
// short request. Idle workers above the core count retire after a while.
class AsyncRuntime {
public:
    explicit AsyncRuntime(std::size_t max_threads = 64);
    ~AsyncRuntime();
    AsyncRuntime(const AsyncRuntime&) = delete;
    AsyncRuntime& operator=(const AsyncRuntime&) = delete;

    void spawn(std::function<void()> task);

    // Blocks until every queued and running task has finished (tests and shutdown).
    void wait_idle();

    // The process-wide runtime, created on first use.
    static AsyncRuntime& global();

private:
    void worker_loop();

    std::mutex m_mutex;
    std::condition_variable m_work_ready;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
    std::size_t m_max_threads;
    std::size_t m_idle_workers = 0;
    std::size_t m_running = 0;
    bool m_stopping = false;
};

}  // namespace kestrova
