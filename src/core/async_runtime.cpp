#include "core/async_runtime.hpp"

namespace kestrova {

AsyncRuntime::AsyncRuntime(std::size_t max_threads, std::size_t max_network_threads)
    : m_max_threads(max_threads == 0 ? 1 : max_threads),
      m_max_network_threads(max_network_threads == 0 ? 1 : max_network_threads) {}

AsyncRuntime::~AsyncRuntime() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_work_ready.notify_all();
    m_reserve_ready.notify_all();
    m_network_ready.notify_all();
    m_timer_wake.notify_all();
    if (m_timer.joinable()) m_timer.join();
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
    spawn_in_lane(lane, limit, std::nullopt, [task = std::move(task)](Start) { task(); });
}

void AsyncRuntime::spawn_in_lane(const std::string& lane, std::size_t limit,
                                 std::optional<Clock::time_point> start_by, LaneTask task, Room room) {
    std::unique_lock lock(m_mutex);
    Lane& entry = m_lanes[lane];
    entry.limit = limit == 0 ? 1 : limit;
    // A serial lane has at most one task in the reserved room at a time.
    entry.room = room == Room::Reserved && entry.limit != 1 ? Room::Shared : room;
    if (entry.running >= entry.limit) {
        entry.waiting.push_back(Waiting{std::move(task), start_by});
        if (start_by) {
            if (!m_timer.joinable()) m_timer = std::thread([this] { timer_loop(); });
            m_timer_wake.notify_all();
        }
        return;
    }
    ++entry.running;
    enqueue_locked(lane_task(lane, std::move(task)), entry.room);
    lock.unlock();
    m_work_ready.notify_one();
}

void AsyncRuntime::enqueue_locked(std::function<void()> task, Room room) {
    if (room == Room::Network) {
        m_network_queue.push_back(std::move(task));
        m_network_ready.notify_one();
        if (m_network_queue.size() > m_idle_network_workers && m_network_workers < m_max_network_threads) {
            ++m_network_workers;
            m_threads.emplace_back([this] { room_worker_loop(m_network_ready, m_idle_network_workers, m_network_queue); });
        }
        return;
    }
    if (room == Room::Reserved) {
        m_reserved_queue.push_back(std::move(task));
        m_reserve_ready.notify_one();
        m_work_ready.notify_one();
        const std::size_t free = m_idle_workers + m_idle_reserve_workers;
        if (m_reserved_queue.size() + m_queue.size() <= free) return;
        if (pool_workers_locked() < m_max_threads) {
            m_threads.emplace_back([this] { worker_loop(); });
        } else if (m_reserve_workers < kReservedThreads && m_reserved_queue.size() > m_idle_reserve_workers) {
            ++m_reserve_workers;
            m_threads.emplace_back([this] { room_worker_loop(m_reserve_ready, m_idle_reserve_workers, m_reserved_queue); });
        }
        return;
    }
    m_queue.push_back(std::move(task));
    // An idle worker that was woken but has not yet taken its task still counts as idle, so the
    // queue, not a single flag, tells whether the idle workers can take everything.
    if (m_queue.size() + m_reserved_queue.size() > m_idle_workers && pool_workers_locked() < m_max_threads) {
        m_threads.emplace_back([this] { worker_loop(); });
    }
}

std::function<void()> AsyncRuntime::lane_task(const std::string& lane, LaneTask task) {
    return [this, lane, task = std::move(task)]() mutable {
        struct Finish {
            AsyncRuntime* runtime;
            const std::string& lane;
            ~Finish() { runtime->finish_lane_task(lane); }
        } finish{this, lane};
        task(Start::InTime);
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
    enqueue_locked(lane_task(lane, std::move(next.task)), entry.room);
    lock.unlock();
    m_work_ready.notify_one();
}

void AsyncRuntime::expire_waiting(Clock::time_point now) {
    std::unique_lock lock(m_mutex);
    expire_locked(now);
    lock.unlock();
    m_work_ready.notify_all();
}

// A late task runs outside its lane: it only answers that it is too late and takes no place there.
void AsyncRuntime::expire_locked(Clock::time_point now) {
    for (auto it = m_lanes.begin(); it != m_lanes.end();) {
        auto& waiting = it->second.waiting;
        for (auto task = waiting.begin(); task != waiting.end();) {
            if (task->start_by && *task->start_by <= now) {
                enqueue_locked([late = std::move(task->task)] { late(Start::TooLate); });
                task = waiting.erase(task);
            } else {
                ++task;
            }
        }
        if (waiting.empty() && it->second.running == 0) {
            it = m_lanes.erase(it);
        } else {
            ++it;
        }
    }
}

std::optional<AsyncRuntime::Clock::time_point> AsyncRuntime::next_start_by_locked() const {
    std::optional<Clock::time_point> next;
    for (const auto& [name, lane] : m_lanes) {
        for (const auto& task : lane.waiting) {
            if (task.start_by && (!next || *task.start_by < *next)) next = task.start_by;
        }
    }
    return next;
}

void AsyncRuntime::timer_loop() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        const auto next = next_start_by_locked();
        if (next) {
            m_timer_wake.wait_until(lock, *next);
        } else {
            m_timer_wake.wait(lock);
        }
        if (m_stopping) return;
        const auto before = m_queue.size();
        expire_locked(Clock::now());
        if (m_queue.size() != before) m_work_ready.notify_all();
    }
}

std::size_t AsyncRuntime::pool_workers_locked() const {
    return m_threads.size() - m_reserve_workers - m_network_workers;
}

bool AsyncRuntime::idle_locked() const {
    return m_queue.empty() && m_reserved_queue.empty() && m_network_queue.empty() && m_running == 0;
}

void AsyncRuntime::wait_idle() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return idle_locked(); });
}

void AsyncRuntime::worker_loop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle_workers;
        m_work_ready.wait(lock, [this] { return m_stopping || !m_queue.empty() || !m_reserved_queue.empty(); });
        --m_idle_workers;
        auto& from = m_reserved_queue.empty() ? m_queue : m_reserved_queue;
        if (from.empty()) return;  // stopping
        run_front_unlocked(lock, from);
    }
}

void AsyncRuntime::room_worker_loop(std::condition_variable& ready, std::size_t& idle,
                                    std::deque<std::function<void()>>& queue) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++idle;
        ready.wait(lock, [&] { return m_stopping || !queue.empty(); });
        --idle;
        if (queue.empty()) return;  // stopping
        run_front_unlocked(lock, queue);
    }
}

void AsyncRuntime::run_front_unlocked(std::unique_lock<std::mutex>& lock, std::deque<std::function<void()>>& from) {
    auto task = std::move(from.front());
    from.pop_front();
    ++m_running;
    lock.unlock();
    task();
    lock.lock();
    --m_running;
    if (idle_locked()) m_idle.notify_all();
}

AsyncRuntime& AsyncRuntime::global() {
    // Leaked on purpose: workers may still run while static destructors do.
    static auto* runtime = new AsyncRuntime();
    return *runtime;
}

}  // namespace kestrova
