/*
 * Runs blocking tasks on threads that are started on demand and retired when idle, with a limit
 * per lane on how many run at once. A task enters a room's queue through enqueue_locked or waits
 * in its lane for a place; worker_loop takes it from the queue and runs it without the lock. A
 * worker that finishes a lane task fetches the next one itself. A timer thread sends overdue
 * waiting tasks off and retires idle workers. m_mutex guards the queues, lanes, worker list and
 * counters: methods ending in _locked need it held, and a refused task may run only after it is
 * released.
 */
#include "core/async_runtime.hpp"

#include <algorithm>
#include <system_error>

#include "core/descriptor_limit.hpp"

namespace kestrova {

std::expected<std::thread, std::string> AsyncRuntime::start_std_thread(std::function<void()> body) {
    try {
        return std::thread(std::move(body));
    } catch (const std::system_error& error) {
        return std::unexpected(std::string(error.what()));
    }
}

// A limit of 0 counts as 1. The quiet reserve for 1024 network threads is 1024 / 8 = 128, and for
// 7 it is 7 / 8 = 0. It reads m_max_network_threads, which must stay declared before it.
AsyncRuntime::AsyncRuntime(std::size_t max_threads, std::size_t max_network_threads, Seams seams)
    : m_seams(std::move(seams)),
      m_timer([this](std::function<void()> body) { return m_seams.start_thread(std::move(body)); }),
      m_max_threads(max_threads == 0 ? 1 : max_threads),
      m_max_network_threads(max_network_threads == 0 ? 1 : max_network_threads),
      m_quiet_reserve(m_max_network_threads / kQuietHostShareDivisor) {
    // The timer's starter above reads m_seams.start_thread when it is called, not when it is
    // built, so it too gets the default set here.
    if (!m_seams.now) m_seams.now = [] { return Clock::now(); };
    if (!m_seams.start_thread) m_seams.start_thread = &AsyncRuntime::start_std_thread;
}

// Queued tasks still run, since a worker leaves its loop only when it finds no work. The timer is
// joined first because retire_locked, running on it, also takes and joins handles from m_finished.
AsyncRuntime::~AsyncRuntime() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (auto& each : m_rooms) each.ready.notify_all();
        m_timer_wake.notify_all();
        m_retired.notify_all();
    }
    m_timer.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        for (auto& worker : m_workers) {
            if (worker.thread.joinable()) threads.push_back(std::move(worker.thread));
        }
        for (auto& thread : m_finished) threads.push_back(std::move(thread));
        m_finished.clear();
    }
    // Joined without the lock, which the workers need to finish. m_stopping keeps
    // start_worker_locked from adding threads after the handles were collected.
    for (auto& thread : threads) thread.join();
}

bool AsyncRuntime::spawn(std::function<void()> task) {
    std::unique_lock lock(m_mutex);
    auto refused = enqueue_locked([task = std::move(task)](Start start) {
        if (start != Start::NoThread) task();
    }, Room::Shared);
    return !refused.has_value();
}

void AsyncRuntime::spawn_told(LaneTask task) {
    std::unique_lock lock(m_mutex);
    auto refused = enqueue_locked(std::move(task), Room::Shared);
    lock.unlock();
    if (refused) (*refused)(Start::NoThread);
}

void AsyncRuntime::spawn_in_lane(const std::string& lane, std::size_t limit, std::function<void()> task) {
    spawn_in_lane(lane, limit, std::nullopt, [task = std::move(task)](Start start) {
        if (start != Start::NoThread) task();
    });
}

AsyncRuntime::Ticket AsyncRuntime::spawn_in_lane(const std::string& lane, std::size_t limit,
                                                 std::optional<Clock::time_point> start_by, LaneTask task, Room room) {
    std::unique_lock lock(m_mutex);
    const Ticket ticket = m_next_ticket++;
    Lane& entry = m_lanes[lane];
    entry.limit = limit == 0 ? 1 : limit;
    // A serial lane has at most one task in the reserved room at a time.
    entry.room = room == Room::Reserved && entry.limit != 1 ? Room::Shared : room;
    const bool network = entry.room == Room::Network;
    if (entry.running >= entry.limit || (network && !network_admits_locked(entry))) {
        entry.waiting.push_back(Waiting{std::move(task), start_by, ticket});
        if (start_by) ensure_timer_locked();
        return ticket;
    }
    // The place is counted before the task is queued, so a second spawn sees it taken;
    // next_in_lane or finish_lane_task gives it back.
    ++entry.running;
    if (network) ++m_network_in_flight;
    auto refused = enqueue_locked(lane_task(lane, std::move(task)), entry.room);
    // A refused lane task ends in finish_lane_task, which locks m_mutex itself, so the lock must
    // go first.
    lock.unlock();
    if (refused) (*refused)(Start::NoThread);
    return ticket;
}

bool AsyncRuntime::withdraw(Ticket ticket) {
    std::unique_lock lock(m_mutex);
    for (auto it = m_lanes.begin(); it != m_lanes.end(); ++it) {
        auto& waiting = it->second.waiting;
        auto found = std::find_if(waiting.begin(), waiting.end(), [&](const Waiting& w) { return w.ticket == ticket; });
        if (found == waiting.end()) continue;
        // It goes to the shared room without lane_task, since it never held a place in the lane.
        // NoThread passes through unchanged.
        auto refused = enqueue_locked([task = std::move(found->task)](Start start) {
            task(start == Start::InTime ? Start::Withdrawn : start);
        }, Room::Shared);
        waiting.erase(found);
        if (waiting.empty() && it->second.running == 0) m_lanes.erase(it);
        lock.unlock();
        if (refused) (*refused)(Start::NoThread);
        return true;
    }
    return false;
}

bool AsyncRuntime::has_work_locked(Room which) {
    if (which == Room::Shared) return !room(Room::Shared).queue.empty() || !room(Room::Reserved).queue.empty();
    return !room(which).queue.empty();
}

std::optional<AsyncRuntime::LaneTask> AsyncRuntime::enqueue_locked(LaneTask task, Room which) {
    RoomState& target = room(which);
    RoomState& pool = room(Room::Shared);
    target.queue.push_back(std::move(task));
    target.ready.notify_one();
    bool wanted = false;
    Room start_in = which;
    switch (which) {
        case Room::Network:
            // The count includes the task just queued: with one idle worker and two tasks queued,
            // 2 > 1 asks for another thread.
            wanted = target.queue.size() > target.idle && target.workers < m_max_network_threads;
            break;
        case Room::Reserved:
            pool.ready.notify_one();
            // An idle worker that was woken but has not yet taken its task still counts as idle, so
            // the queues, not a single flag, tell whether the idle workers can take everything.
            if (target.queue.size() + pool.queue.size() <= pool.idle + target.idle) break;
            if (pool.workers < m_max_threads) {
                wanted = true;
                start_in = Room::Shared;
            } else {
                // With the pool at its ceiling, one task queued here, none in the pool's queue and
                // no idle reserved worker, 1 > 0 starts a reserved thread, up to kReservedThreads
                // of them.
                wanted = target.workers < kReservedThreads && target.queue.size() > target.idle;
            }
            break;
        case Room::Shared:
            wanted = pool.queue.size() + room(Room::Reserved).queue.size() > pool.idle &&
                     pool.workers < m_max_threads;
            break;
    }
    if (!wanted || start_worker_locked(start_in)) return std::nullopt;
    // No new thread: a worker of the room takes the task once it is free, unless there is none.
    const std::size_t serving = which == Room::Reserved ? pool.workers + target.workers : target.workers;
    if (serving > 0) return std::nullopt;
    LaneTask refused = std::move(target.queue.back());
    target.queue.pop_back();
    return refused;
}

bool AsyncRuntime::start_worker_locked(Room which) {
    if (m_stopping) return false;
    // List iterators stay valid while other workers come and go, so the thread can keep this one
    // until it erases itself.
    auto self = m_workers.emplace(m_workers.end());
    self->room = which;
    // The worker waits for the lock this thread holds, so it sees itself complete.
    auto thread = m_seams.start_thread([this, self] { worker_loop(self); });
    if (!thread) {
        m_workers.erase(self);
        m_last_refusal = thread.error();
        return false;
    }
    self->thread = std::move(*thread);
    ++room(which).workers;
    return true;
}

void AsyncRuntime::worker_loop(std::list<Worker>::iterator self) {
    std::unique_lock lock(m_mutex);
    Worker& worker = *self;
    RoomState& mine = room(worker.room);
    for (;;) {
        worker.idle = true;
        worker.idle_since = m_seams.now();
        ++mine.idle;
        ensure_timer_locked();
        mine.ready.wait(lock, [&] { return m_stopping || worker.retire || has_work_locked(worker.room); });
        --mine.idle;
        worker.idle = false;
        // No work here means stopping or retirement; work that is present goes first in both
        // cases.
        if (!has_work_locked(worker.room)) break;
        // A task came before this flagged worker left, so it stays, and retire_locked must no
        // longer wait for it.
        if (worker.retire) {
            worker.retire = false;
            --m_retiring;
            m_retired.notify_all();
        }
        RoomState& from = worker.room == Room::Shared && !room(Room::Reserved).queue.empty() ? room(Room::Reserved) : mine;
        LaneTask task = std::move(from.queue.front());
        from.queue.pop_front();
        ++m_running;
        lock.unlock();
        task(Start::InTime);
        task = nullptr;  // its captures go before the lock is taken again
        lock.lock();
        --m_running;
        if (idle_locked()) m_idle.notify_all();
    }
    --mine.workers;
    // A waiter in retire_locked resumes only once this thread releases the lock; unless the
    // runtime is stopping, the handle is in m_finished by then.
    if (worker.retire) {
        --m_retiring;
        m_retired.notify_all();
    }
    // When stopping, the destructor joins the thread where it is.
    if (!m_stopping) {
        // A thread cannot join itself, so it leaves its handle for retire_locked or the
        // destructor. `worker` is gone after the erase.
        m_finished.push_back(std::move(worker.thread));
        m_workers.erase(self);
    }
}

void AsyncRuntime::ensure_timer_locked() {
    if (!m_seams.timer || m_stopping) return;
    if (m_timer.running()) {
        // A deadline earlier than the one the timer sleeps towards wakes it.
        const auto next = next_deadline_locked();
        // Say the timer sleeps towards an idle worker's retirement 20 s away: a task due in 5 s
        // has to wake it, a later one does not.
        if (next && (!m_timer_deadline || *next < *m_timer_deadline)) m_timer_wake.notify_all();
        return;
    }
    if (auto started = m_timer.start([this] { timer_loop(); }); !started) m_last_refusal = started.error();
}

// The timer sleeps until the next start-by time or retirement and ends when there is neither.
void AsyncRuntime::timer_loop() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        const auto next = next_deadline_locked();
        if (!next) break;
        const auto now = m_seams.now();
        if (*next > now) {
            m_timer_deadline = *next;
            // m_seams.now may be a test clock, so only the span is taken from it: 5 s left there
            // is 5 s on the real clock. Each wake-up works out the deadline again.
            m_timer_wake.wait_until(lock, Clock::now() + (*next - now));
            m_timer_deadline.reset();
            continue;
        }
        std::vector<LaneTask> refused;
        expire_locked(now, refused);
        if (!refused.empty()) {
            lock.unlock();
            run_refused(refused);
            lock.lock();
        }
        retire_locked(lock, now);
    }
    // The lock has been held since no deadline was found, so ensure_timer_locked cannot run in
    // between and leave a new deadline to a timer that is ending.
    m_timer.finished();
}

std::optional<AsyncRuntime::Clock::time_point> AsyncRuntime::next_deadline_locked() const {
    std::optional<Clock::time_point> next;
    auto consider = [&](Clock::time_point at) {
        if (!next || at < *next) next = at;
    };
    for (const auto& [name, lane] : m_lanes) {
        for (const auto& task : lane.waiting) {
            // Only the wait in a lane is timed; once a task moves to a room's queue its start-by
            // time is dropped.
            if (task.start_by) consider(*task.start_by);
        }
    }
    for (const auto& worker : m_workers) {
        if (worker.idle && !worker.retire) consider(worker.idle_since + kIdleLifetime);
    }
    return next;
}

// With 1024 threads and a reserve of 128, the room admits any lane while up to 895 tasks are in
// flight. From 896 to 1023 only lanes with 0 or 1 running get in, and at 1024 none does.
bool AsyncRuntime::network_admits_locked(const Lane& lane) const {
    if (m_network_in_flight + m_quiet_reserve < m_max_network_threads) return true;
    return m_network_in_flight < m_max_network_threads && lane.running < kQuietHostInFlight;
}

// The waiting network lane with the fewest tasks in flight that may start one now; its task is
// counted in flight and `lane` names it.
std::optional<AsyncRuntime::LaneTask> AsyncRuntime::pick_network_locked(std::string& lane) {
    Lane* best = nullptr;
    const std::string* best_name = nullptr;
    for (auto& [name, entry] : m_lanes) {
        if (entry.room != Room::Network || entry.waiting.empty() || entry.running >= entry.limit) continue;
        if (!network_admits_locked(entry)) continue;
        // The strict comparison gives a tie to the lane whose name sorts first: with a at 3, b at
        // 1 and c at 1, b is chosen.
        if (!best || entry.running < best->running) {
            best = &entry;
            best_name = &name;
        }
    }
    if (!best) return std::nullopt;
    auto next = std::move(best->waiting.front().task);
    best->waiting.pop_front();
    ++best->running;
    ++m_network_in_flight;
    lane = *best_name;
    return next;
}

// The worker that ran a lane task runs the next one itself: a busy lane holds no more threads
// than its limit, however many tasks wait in it.
AsyncRuntime::LaneTask AsyncRuntime::lane_task(const std::string& lane, LaneTask task) {
    // The closure moves its task out when called, so it must be called at most once.
    return [this, lane, task = std::move(task)](Start start) mutable {
        LaneTask current = std::move(task);
        std::string current_lane = lane;
        for (;;) {
            try {
                current(start);
            } catch (...) {
                // The place goes back even when the task throws; otherwise the lane would stay
                // short of it for good.
                finish_lane_task(current_lane);
                throw;
            }
            current = nullptr;
            // This is the caller's thread, so it runs just this one task and leaves the rest to
            // the queue.
            if (start == Start::NoThread) {
                finish_lane_task(current_lane);
                return;
            }
            auto next = next_in_lane(current_lane);
            if (!next) return;
            current = std::move(*next);
        }
    };
}

std::optional<AsyncRuntime::LaneTask> AsyncRuntime::next_in_lane(std::string& lane) {
    std::lock_guard lock(m_mutex);
    auto it = m_lanes.find(lane);
    if (it == m_lanes.end()) return std::nullopt;
    Lane& entry = it->second;
    if (entry.room == Room::Network) {
        // The place is returned before picking, so this lane competes with the others by its
        // reduced count.
        --entry.running;
        --m_network_in_flight;
        if (entry.running == 0 && entry.waiting.empty()) m_lanes.erase(it);
        return pick_network_locked(lane);
    }
    if (entry.waiting.empty()) {
        if (--entry.running == 0) m_lanes.erase(it);
        return std::nullopt;
    }
    // The place passes straight to the next task, so `running` stays as it is: 1 remains 1 in a
    // serial lane.
    auto next = std::move(entry.waiting.front().task);
    entry.waiting.pop_front();
    return next;
}

// A lane task that ran on the caller's thread: the next task goes to the room's queue.
void AsyncRuntime::finish_lane_task(const std::string& lane) {
    std::unique_lock lock(m_mutex);
    auto it = m_lanes.find(lane);
    if (it == m_lanes.end()) return;
    Lane& entry = it->second;
    const Room which = entry.room;
    std::string next_lane = lane;
    std::optional<LaneTask> next;
    if (which == Room::Network) {
        --entry.running;
        --m_network_in_flight;
        if (entry.running == 0 && entry.waiting.empty()) m_lanes.erase(it);
        next = pick_network_locked(next_lane);
    } else {
        --entry.running;
        if (entry.waiting.empty()) {
            if (entry.running == 0) m_lanes.erase(it);
            return;
        }
        next = std::move(entry.waiting.front().task);
        entry.waiting.pop_front();
        ++entry.running;
    }
    if (!next) return;
    // Should this one be refused too, it runs below and comes back here, so waiting tasks are told
    // NoThread one after another until a worker takes one or none may start.
    auto refused = enqueue_locked(lane_task(next_lane, std::move(*next)), which);
    lock.unlock();
    if (refused) (*refused)(Start::NoThread);
}

void AsyncRuntime::expire_waiting(Clock::time_point now) {
    std::unique_lock lock(m_mutex);
    std::vector<LaneTask> refused;
    expire_locked(now, refused);
    lock.unlock();
    run_refused(refused);
}

// A late task runs outside its lane: it only answers that it is too late and takes no place there.
void AsyncRuntime::expire_locked(Clock::time_point now, std::vector<LaneTask>& refused) {
    for (auto it = m_lanes.begin(); it != m_lanes.end();) {
        auto& waiting = it->second.waiting;
        for (auto task = waiting.begin(); task != waiting.end();) {
            // The bound is inclusive to match timer_loop: a deadline equal to `now` that stayed
            // here would make the timer loop without sleeping.
            if (task->start_by && *task->start_by <= now) {
                auto late = enqueue_locked([late = std::move(task->task)](Start start) {
                    late(start == Start::InTime ? Start::TooLate : start);
                }, Room::Shared);
                if (late) refused.push_back(std::move(*late));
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

// Call without the lock. The wrapper from expire_locked passes NoThread on, so such a task hears
// that instead of TooLate.
void AsyncRuntime::run_refused(std::vector<LaneTask>& refused) {
    for (auto& task : refused) task(Start::NoThread);
    refused.clear();
}

void AsyncRuntime::retire_idle(Clock::time_point now) {
    std::unique_lock lock(m_mutex);
    retire_locked(lock, now);
}

void AsyncRuntime::retire_locked(std::unique_lock<std::mutex>& lock, Clock::time_point now) {
    bool flagged = false;
    for (auto& worker : m_workers) {
        if (worker.idle && !worker.retire && worker.idle_since + kIdleLifetime <= now) {
            worker.retire = true;
            ++m_retiring;
            flagged = true;
        }
    }
    if (flagged) {
        for (auto& each : m_rooms) each.ready.notify_all();
        // Idle workers wake at once: each leaves, or takes a task that came meanwhile and stays.
        m_retired.wait(lock, [this] { return m_retiring == 0 || m_stopping; });
    }
    std::vector<std::thread> done;
    done.swap(m_finished);
    if (done.empty()) return;
    // Joining without the lock lets workers and callers go on; the shared state may differ once it
    // is held again.
    lock.unlock();
    for (auto& thread : done) thread.join();
    lock.lock();
}

// Tasks waiting in lanes are not looked at: a worker goes from one lane task to the next inside a
// single task call, so m_running stays above 0 meanwhile.
bool AsyncRuntime::idle_locked() const {
    for (const auto& each : m_rooms) {
        if (!each.queue.empty()) return false;
    }
    return m_running == 0;
}

// Must not be called from a task on a worker, which is itself counted in m_running and would wait
// for its own end.
void AsyncRuntime::wait_idle() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return idle_locked(); });
}

std::size_t AsyncRuntime::workers() {
    std::lock_guard lock(m_mutex);
    std::size_t count = 0;
    for (const auto& each : m_rooms) count += each.workers;
    return count;
}

std::string AsyncRuntime::last_thread_refusal() {
    std::lock_guard lock(m_mutex);
    return m_last_refusal;
}

AsyncRuntime& AsyncRuntime::global() {
    // Leaked on purpose: workers may still run while static destructors do.
    // Requests in flight fit the descriptors the process has (start-up raised the soft limit first).
    static auto* runtime = new AsyncRuntime(128, network_room_now(kDefaultNetworkThreads));
    return *runtime;
}

}  // namespace kestrova
