#pragma once

#include <functional>
#include <thread>
#include <utility>

#include "core/async_runtime.hpp"

namespace kestrova {

// One thread that runs only while its owner has work: the owner's loop marks it finished (under
// the owner's lock) as it leaves, and the next start joins that finished thread first. Every call
// is made with the owner's lock held; a start the system refuses answers false and can be tried
// again later. Only the owner's destructor joins without the lock.
class OnDemandThread {
public:
    explicit OnDemandThread(AsyncRuntime::ThreadStarter start_thread) : m_start_thread(std::move(start_thread)) {}
    ~OnDemandThread() { join(); }
    OnDemandThread(const OnDemandThread&) = delete;
    OnDemandThread& operator=(const OnDemandThread&) = delete;

    bool running() const { return m_running; }

    // Starts `body` unless a thread runs; false when the system refuses one.
    bool start(std::function<void()> body) {
        if (m_running) return true;
        // The last thread has left its body (it called finished() with the lock held): joining is quick.
        join();
        auto started = m_start_thread(std::move(body));
        if (!started) return false;
        m_thread = std::move(*started);
        m_running = true;
        return true;
    }

    // Called by the body as it leaves.
    void finished() { m_running = false; }

    void join() {
        if (m_thread.joinable()) m_thread.join();
    }

private:
    AsyncRuntime::ThreadStarter m_start_thread;
    std::thread m_thread;
    bool m_running = false;
};

}  // namespace kestrova
