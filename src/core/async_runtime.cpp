#include "core/async_runtime.hpp"

namespace kestrova {

AsyncRuntime::AsyncRuntime(std::size_t max_threads) : m_max_threads(max_threads == 0 ? 1 : max_threads) {}

AsyncRuntime::~AsyncRuntime() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_work_ready.notify_all();
    for (auto& thread : m_threads) {
        if (thread.joinable()) thread.join();
    }
}

void AsyncRuntime::spawn(std::function<void()> task) {
    std::unique_lock lock(m_mutex);
    m_queue.push_back(std::move(task));
    if (m_idle_workers == 0 && m_threads.size() < m_max_threads) {
        m_threads.emplace_back([this] { worker_loop(); });
    }
    lock.unlock();
    m_work_ready.notify_one();
}

void AsyncRuntime::wait_idle() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queue.empty() && m_running == 0; });
}

void AsyncRuntime::worker_loop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle_workers;
        m_work_ready.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        --m_idle_workers;
        if (m_queue.empty()) return;  // stopping
        auto task = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_running;
        lock.unlock();
        task();
        lock.lock();
        --m_running;
        if (m_queue.empty() && m_running == 0) m_idle.notify_all();
    }
}

AsyncRuntime& AsyncRuntime::global() {
    // Leaked on purpose: workers may still run while static destructors do.
    static auto* runtime = new AsyncRuntime();
    return *runtime;
}

}  // namespace kestrova
