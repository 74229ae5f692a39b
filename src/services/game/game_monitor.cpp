#include "services/game/game_monitor.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>

#include "core/async_runtime.hpp"
#include "core/paths.hpp"
#include "services/game/game_exe_path.hpp"
#include "services/game/game_folder.hpp"
#include "services/game/play_sessions.hpp"
#include "services/game/process_list.hpp"
#include "services/game/realmlist.hpp"

namespace kestrova {

namespace fs = std::filesystem;
using std::chrono::steady_clock;
using std::chrono::system_clock;

namespace {

// One watch task: cancelled ends it at its next step; released (under the lock) ends it once its
// game is no longer in play.
struct WatchTask {
    std::atomic<bool> cancelled{false};
    bool released = false;
};

}  // namespace

struct GameMonitor::Shared {
    MonitorSeams seams;

    mutable std::mutex mutex;
    std::map<std::string, std::shared_ptr<WatchTask>> tasks;
    std::map<std::string, MonitorEntry> entries;
    // Executables being restarted, with the instant of their relaunch once it happened.
    std::map<std::string, std::optional<steady_clock::time_point>> restarting;

    // Shutdown wakes every waiting task; the destructor waits for the running ones to leave.
    std::condition_variable wake;
    bool shutting_down = false;
    std::size_t active_tasks = 0;
};

namespace {

using Shared = GameMonitor::Shared;

constexpr std::chrono::milliseconds kDefaultInterval{5000};
constexpr std::chrono::milliseconds kShortestInterval{1000};
// Keeps huge page values from overflowing the wait arithmetic.
constexpr std::chrono::milliseconds kLongestInterval = std::chrono::hours(24);

// What a check decided under the lock; carried out after it is released.
struct Outcome {
    std::optional<bool> status;  // the status event to send, if any
    bool in_play = false;
    bool session_ended = false;
    double minutes = 0;
    std::chrono::nanoseconds since_last_seen{0};
    std::optional<std::string> server_id;
    std::string realmlist;
};

void emit_quietly(EventSink& events, std::string_view name, const json& payload) {
    try {
        events.emit(name, payload);
    } catch (...) {
        // The page may be gone; the watch goes on.
    }
}

json server_id_json(const std::optional<std::string>& server_id) {
    return server_id ? json(*server_id) : json(nullptr);
}

void emit_process_status(EventSink& events, const std::string& exe,
                         const std::optional<std::string>& server_id, bool running) {
    json payload = json::object();
    payload["exePath"] = exe;
    payload["serverId"] = server_id_json(server_id);
    payload["running"] = running;
    emit_quietly(events, "process-status-update", payload);
}

Outcome end_session(MonitorEntry& entry, steady_clock::time_point now) {
    Outcome outcome;
    outcome.session_ended = true;
    const auto last_seen = entry.last_seen.value_or(now);
    if (entry.started_at) {
        outcome.minutes = std::chrono::duration<double>(last_seen - *entry.started_at).count() / 60.0;
    }
    outcome.since_last_seen = now - last_seen;
    entry.running = false;
    entry.started_at.reset();
    entry.last_seen.reset();
    outcome.status = false;
    return outcome;
}

// Whether a released watch must go on: the game runs, a restart is relaunching it, a launch has not
// been seen yet, or a session waits for the check that ends it.
bool in_play(const Shared& shared, const std::string& exe, steady_clock::time_point now) {
    const auto mark = shared.restarting.find(exe);
    if (mark != shared.restarting.end() && !mark->second) return true;
    const auto it = shared.entries.find(exe);
    if (it == shared.entries.end()) return false;
    const auto& entry = it->second;
    if (entry.running || (entry.started_at && mark == shared.restarting.end())) return true;
    return entry.launched_at && now - *entry.launched_at < kLaunchSightingWindow;
}

bool relaunched_before(const Shared& shared, const std::string& exe, steady_clock::time_point scan_started) {
    const auto it = shared.restarting.find(exe);
    return it != shared.restarting.end() && it->second && *it->second <= scan_started;
}

// The transition table of one check; `scan_started` is when the process scan began.
Outcome decide(Shared& shared, const std::string& exe, bool running, steady_clock::time_point scan_started,
               steady_clock::time_point now) {
    const bool marked = shared.restarting.contains(exe);
    auto& entry = shared.entries[exe];
    Outcome outcome;
    if (running) {
        if (!entry.running) {
            // A relaunch after a restart continues the session; any other start begins one.
            if (!(marked && entry.started_at)) entry.started_at = now;
            shared.restarting.erase(exe);
            entry.running = true;
        } else if (relaunched_before(shared, exe, scan_started)) {
            shared.restarting.erase(exe);  // the relaunched game is up; no check saw the gap
        }
        entry.last_seen = now;
        entry.launched_at.reset();
        outcome.status = true;
    } else if (entry.running && marked) {
        entry.running = false;  // killed by a restart: no event, the session stays open
    } else if (entry.running || (entry.started_at && !marked)) {
        // Ended, or a restart whose relaunch failed left its session open.
        outcome = end_session(entry, now);
    } else {
        outcome.status = false;
    }
    outcome.server_id = entry.server_id;
    outcome.realmlist = entry.realmlist;
    outcome.in_play = in_play(shared, exe, now);
    return outcome;
}

void record_session(Shared& shared, const std::string& exe, const Result<fs::path>& path,
                    const Outcome& outcome, EventSink& events) {
    const auto end =
        shared.seams.wall_now() - std::chrono::duration_cast<system_clock::duration>(outcome.since_last_seen);
    const auto start = end - std::chrono::duration_cast<system_clock::duration>(
                                 std::chrono::duration<double>(outcome.minutes * 60.0));
    const PlaySession session{format_iso_utc(start), format_iso_utc(end), round_minutes(outcome.minutes),
                              outcome.realmlist};
    if (path) (void)append_session(*path, session);
    json payload = json::object();
    payload["exePath"] = exe;
    payload["serverId"] = server_id_json(outcome.server_id);
    payload["session"] = play_session_to_json(session);
    emit_quietly(events, "session-ended", payload);
}

void carry_out(Shared& shared, const std::string& exe, const Outcome& outcome, EventSink& events) {
    if (outcome.session_ended) {
        const auto path = require_game_executable(exe);
        if (outcome.minutes >= std::chrono::duration<double, std::ratio<60>>(kMinimumSession).count()) {
            record_session(shared, exe, path, outcome, events);
        }
        if (path) restore_config_wtf(parent_or_self(*path));
    }
    if (outcome.status) emit_process_status(events, exe, outcome.server_id, *outcome.status);
}

// Answers whether the game is still in play after this check.
bool check(Shared& shared, const std::string& exe, EventSink& events) {
    const auto scan_started = shared.seams.now();
    bool running = false;
    try {
        running = shared.seams.is_running(exe);
    } catch (...) {
        running = false;  // a failed scan counts as not running
    }
    Outcome outcome;
    {
        std::lock_guard lock(shared.mutex);
        outcome = decide(shared, exe, running, scan_started, shared.seams.now());
    }
    carry_out(shared, exe, outcome, events);
    return outcome.in_play;
}

void watch(const std::shared_ptr<Shared>& shared, const std::string& exe,
           const std::shared_ptr<WatchTask>& task, std::chrono::milliseconds interval, EventSink& events) {
    while (!task->cancelled.load()) {
        const bool playing = check(*shared, exe, events);
        if (task->cancelled.load()) break;
        {
            std::lock_guard lock(shared->mutex);
            if (task->released && !playing) break;
        }
        shared->seams.sleep(interval);
    }
    std::lock_guard lock(shared->mutex);
    // A released task leaves the table itself; a replaced or stopped one is no longer in it.
    if (const auto it = shared->tasks.find(exe); it != shared->tasks.end() && it->second == task) {
        shared->tasks.erase(it);
    }
    --shared->active_tasks;
    shared->wake.notify_all();
}

// Matched on the canonical path: the launch starts that one, and /proc shows processes (their
// executable and working folder) by it, so a game folder behind a link is still found.
bool game_process_found(const std::string& exe) {
    const auto canonical = require_game_executable(exe);
    if (!canonical) return false;
    return !find_game_processes(*canonical).empty();
}

void fill_real_seams(Shared& shared) {
    auto& seams = shared.seams;
    if (!seams.now) seams.now = [] { return steady_clock::now(); };
    if (!seams.wall_now) seams.wall_now = [] { return system_clock::now(); };
    if (!seams.is_running) seams.is_running = game_process_found;
    if (!seams.spawn)
        seams.spawn = [](std::function<void()> task) { AsyncRuntime::global().spawn(std::move(task)); };
    if (!seams.sleep) {
        // The seams live inside `shared`, so the raw pointer never outlives it.
        seams.sleep = [state = &shared](std::chrono::milliseconds duration) {
            std::unique_lock lock(state->mutex);
            state->wake.wait_for(lock, duration, [state] { return state->shutting_down; });
        };
    }
}

}  // namespace

GameMonitor::GameMonitor() : GameMonitor(MonitorSeams{}) {}

GameMonitor::GameMonitor(MonitorSeams seams) : m_shared(std::make_shared<Shared>()) {
    m_shared->seams = std::move(seams);
    fill_real_seams(*m_shared);
}

GameMonitor::~GameMonitor() {
    std::unique_lock lock(m_shared->mutex);
    m_shared->shutting_down = true;
    for (auto& [exe, task] : m_shared->tasks) task->cancelled.store(true);
    m_shared->wake.notify_all();
    m_shared->wake.wait(lock, [this] { return m_shared->active_tasks == 0; });
}

std::chrono::milliseconds GameMonitor::interval_for(std::optional<std::uint64_t> interval_ms) {
    if (!interval_ms) return kDefaultInterval;
    const auto capped =
        std::min<std::uint64_t>(*interval_ms, static_cast<std::uint64_t>(kLongestInterval.count()));
    return std::max(std::chrono::milliseconds(capped), kShortestInterval);
}

void GameMonitor::start(const std::string& exe, std::optional<std::string> server_id,
                        std::optional<std::uint64_t> interval_ms, EventSink& events) {
    auto task = std::make_shared<WatchTask>();
    {
        std::lock_guard lock(m_shared->mutex);
        if (auto old = m_shared->tasks.find(exe); old != m_shared->tasks.end()) {
            old->second->cancelled.store(true);
        }
        m_shared->tasks[exe] = task;
        m_shared->entries[exe].server_id = std::move(server_id);
        ++m_shared->active_tasks;
    }
    m_shared->seams.spawn([shared = m_shared, exe, task, interval = interval_for(interval_ms), &events] {
        watch(shared, exe, task, interval, events);
    });
}

void GameMonitor::stop(const std::string& exe) {
    const auto now = m_shared->seams.now();
    std::lock_guard lock(m_shared->mutex);
    const auto it = m_shared->tasks.find(exe);
    if (it == m_shared->tasks.end()) return;
    if (in_play(*m_shared, exe, now)) {
        it->second->released = true;
        return;
    }
    it->second->cancelled.store(true);
    m_shared->tasks.erase(it);
}

void GameMonitor::note_launch(const std::string& exe) {
    const auto now = m_shared->seams.now();
    std::lock_guard lock(m_shared->mutex);
    m_shared->entries[exe].launched_at = now;
}

void GameMonitor::set_realmlist(const std::string& exe, std::string realmlist) {
    std::lock_guard lock(m_shared->mutex);
    m_shared->entries[exe].realmlist = std::move(realmlist);
}

void GameMonitor::mark_restarting(const std::string& exe) {
    std::lock_guard lock(m_shared->mutex);
    m_shared->restarting[exe] = std::nullopt;
}

void GameMonitor::unmark_restarting(const std::string& exe) {
    std::lock_guard lock(m_shared->mutex);
    m_shared->restarting.erase(exe);
}

bool GameMonitor::is_restarting(const std::string& exe) const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->restarting.contains(exe);
}

void GameMonitor::relaunch_after(const std::string& exe, std::chrono::milliseconds delay,
                                 std::function<Result<void>()> launch) {
    m_shared->seams.spawn([shared = m_shared, exe, delay, launch = std::move(launch)] {
        shared->seams.sleep(delay);
        const auto launched = launch();
        const auto now = shared->seams.now();
        std::lock_guard lock(shared->mutex);
        const auto it = shared->restarting.find(exe);
        if (launched) {
            if (it != shared->restarting.end()) it->second = now;
            shared->entries[exe].launched_at = now;
            return;
        }
        std::fprintf(stderr, "[Kestrova] Failed to relaunch after restart: %s\n",
                     launched.error().message.c_str());
        if (it != shared->restarting.end()) shared->restarting.erase(it);
    });
}

void GameMonitor::check_once(const std::string& exe, EventSink& events) {
    check(*m_shared, exe, events);
}

std::optional<MonitorEntry> GameMonitor::entry(const std::string& exe) const {
    std::lock_guard lock(m_shared->mutex);
    const auto it = m_shared->entries.find(exe);
    if (it == m_shared->entries.end()) return std::nullopt;
    return it->second;
}

}  // namespace kestrova
