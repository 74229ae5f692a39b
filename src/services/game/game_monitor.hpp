#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "core/sleeper.hpp"

namespace kestrova {

// What the monitor needs from the world; each is replaced in tests. Empty members get the real
// thing: steady and system clocks, a wait that ends early when the monitor shuts down, the
// process list, and the shared blocking pool.
struct MonitorSeams {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<std::chrono::system_clock::time_point()> wall_now;
    Sleeper sleep;
    std::function<bool(const std::string& exe)> is_running;
    std::function<void(std::function<void()>)> spawn;
};

struct MonitorEntry {
    std::optional<std::string> server_id;
    std::string realmlist;
    bool running = false;
    std::optional<std::chrono::steady_clock::time_point> started_at;
    // The last check that saw the game; a session ends here, not when its end is noticed.
    std::optional<std::chrono::steady_clock::time_point> last_seen;
    // A launch from the app that no check has seen running yet.
    std::optional<std::chrono::steady_clock::time_point> launched_at;
};

// Sessions shorter than this are not recorded.
inline constexpr std::chrono::minutes kMinimumSession{5};

// How long a launched game may take to show in the process list (Wine's first start is slow)
// while nobody shows its server any more.
inline constexpr std::chrono::minutes kLaunchSightingWindow{5};

// Watches game executables and records play sessions. Tables are keyed by the executable text as
// the page sent it. One lock guards them, held only for short updates: never across a process scan,
// a wait, file work or an event.
class GameMonitor {
  public:
    GameMonitor();
    explicit GameMonitor(MonitorSeams seams);
    // Cancels every watch task and waits for them to end.
    ~GameMonitor();
    GameMonitor(const GameMonitor&) = delete;
    GameMonitor& operator=(const GameMonitor&) = delete;

    // Starts a watch task (replacing an older one for the same executable): a check at once, then one
    // per interval.
    void start(const std::string& exe, std::optional<std::string> server_id,
               std::optional<std::uint64_t> interval_ms, EventSink& events);
    // Ends the watch at once when its game is not in play; otherwise the watch goes on until the
    // game has ended, so the session is recorded and Config.wtf put back whoever shows the page.
    // A game is in play while it runs, while a restart relaunches it, and for a while after a
    // launch that no check has seen yet.
    void stop(const std::string& exe);
    // The app started the game.
    void note_launch(const std::string& exe);
    void set_realmlist(const std::string& exe, std::string realmlist);

    // A restart keeps the session open across its kill and relaunch. Once relaunched, the first
    // check that starts afterwards and sees the game ends the mark, even when no check saw the gap.
    void mark_restarting(const std::string& exe);
    void unmark_restarting(const std::string& exe);
    bool is_restarting(const std::string& exe) const;

    // On the pool: waits `delay` (through the sleeper seam), then runs `launch`; success marks the
    // executable relaunched, failure ends the mark so the open session can end.
    void relaunch_after(const std::string& exe, std::chrono::milliseconds delay,
                        std::function<Result<void>()> launch);

    // One check of a watch task: asks whether the game runs, moves the entry and reports.
    void check_once(const std::string& exe, EventSink& events);

    std::optional<MonitorEntry> entry(const std::string& exe) const;

    // 5000 ms when absent, at least 1000 ms otherwise.
    static std::chrono::milliseconds interval_for(std::optional<std::uint64_t> interval_ms);

    struct Shared;

  private:
    std::shared_ptr<Shared> m_shared;
};

}  // namespace kestrova
