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
    enqueue_locked(std::move(task));
    lock.unlock();
    m_work_ready.notify_one();
}

void AsyncRuntime::spawn_in_lane(const std::string& lane, std::size_t limit, std::function<void()> task) {
    std::unique_lock lock(m_mutex);
    Lane& entry = m_lanes[lane];
    entry.limit = limit == 0 ? 1 : limit;
    if (entry.running >= entry.limit) {
        entry.waiting.push_back(std::move(task));
        return;
    }
    ++entry.running;
    enqueue_locked(lane_task(lane, std::move(task)));
    lock.unlock();
    m_work_ready.notify_one();
}

void AsyncRuntime::enqueue_locked(std::function<void()> task) {
    m_queue.push_back(std::move(task));
    if (m_idle_workers == 0 && m_threads.size() < m_max_threads) {
        m_threads.emplace_back([this] { worker_loop(); });
    }
}

std::function<void()> AsyncRuntime::lane_task(const std::string& lane, std::function<void()> task) {
    return [this, lane, task = std::move(task)]() mutable {
        struct Finish {
            AsyncRuntime* runtime;
            const std::string& lane;
            ~Finish() { runtime->finish_lane_task(lane); }
        } finish{this, lane};
        task();
    };
}

// Runs inside the finishing task, so the pool is not idle until the next task of the lane is queued.
void AsyncRuntime::finish_lane_task(const std::string& lane) {
    std::unique_lock lock(m_mutex);
    auto it = m_lanes.find(lane);
    if (it == m_lanes.end()) return;
    Lane& entry = it->second;
    --entry.running;
    if (entry.waiting.empty()) {
        if (entry.running == 0) m_lanes.erase(it);
        return;
    }
    auto next = std::move(entry.waiting.front());
    entry.waiting.pop_front();
    ++entry.running;
    enqueue_locked(lane_task(lane, std::move(next)));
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
