#pragma once

#include <expected>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace kestrova {

// One thread that runs only while its owner has work: the owner's loop marks it finished (under
// the owner's lock) as it leaves, and the next start joins that finished thread first. Every call
// is made with the owner's lock held; a start the system refuses answers false and can be tried
// again later. Only the owner's destructor joins without the lock.
class OnDemandThread {
public:
    // Starts a thread, or answers why the system refused one.
    using Starter = std::function<std::expected<std::thread, std::string>(std::function<void()> body)>;

    explicit OnDemandThread(Starter start_thread) : m_start_thread(std::move(start_thread)) {}
    ~OnDemandThread() { join(); }
    OnDemandThread(const OnDemandThread&) = delete;
    OnDemandThread& operator=(const OnDemandThread&) = delete;

    bool running() const { return m_running; }

    // Starts `body` unless a thread runs; the system's text when it refuses one.
    std::expected<void, std::string> start(std::function<void()> body) {
        if (m_running) return {};
        // The last thread has left its body (it called finished() with the lock held): joining is quick.
        join();
        auto started = m_start_thread(std::move(body));
        if (!started) return std::unexpected(std::move(started.error()));
        m_thread = std::move(*started);
        m_running = true;
        return {};
    }

    // Called by the body as it leaves.
    void finished() { m_running = false; }

    void join() {
        if (m_thread.joinable()) m_thread.join();
    }

private:
    Starter m_start_thread;
    std::thread m_thread;
    bool m_running = false;
};

}  // namespace kestrova
