/*
 * Lets a test step a GameMonitor by hand: the monitor's seams read the clock and the running
 * answer from plain fields, and put waits and tasks into lists. A test sets the fields, calls
 * check, then looks at the sink and the lists. A recorded wait does not move the clock by itself.
 */
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "services/game/game_monitor.hpp"
#include "support/recording_sink.hpp"
#include "support/temp_dir.hpp"

namespace kestrova::testing {

// A GameMonitor over a game folder with a hand-driven clock, scripted "running" answers, recorded
// waits and tasks that run only when the test runs them.
struct MonitorHarness {
    TempDir root;
    std::filesystem::path game = root / "game";
    std::filesystem::path exe = game / "Wow.exe";
    std::string key = exe.string();

    std::chrono::steady_clock::time_point now{};
    // Wall time is this start plus the time since the epoch of now, so advance moves both clocks
    // together: after advance(90s) the wall clock reads 10:01:30.
    std::chrono::system_clock::time_point wall_start =
        std::chrono::sys_days{std::chrono::year{2024} / 3 / 1} + std::chrono::hours(10);
    bool running = false;
    std::vector<std::function<void()>> spawned;
    std::vector<std::chrono::milliseconds> waits;
    std::function<void()> on_wait;
    RecordingSink sink;
    // The seams capture this, so the harness must stay at one address while the monitor can call
    // them.
    GameMonitor monitor{seams()};

    MonitorHarness() {
        std::filesystem::create_directories(game / "Data");
        write_file(exe, "MZ");
    }

    MonitorSeams seams() {
        return {
            [this] { return now; },
            [this] {
                return wall_start + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                        now.time_since_epoch());
            },
            [this](std::chrono::milliseconds wait) {
                waits.push_back(wait);
                if (on_wait) on_wait();
            },
            [this](const std::string&) { return running; },
            [this](std::function<void()> task) { spawned.push_back(std::move(task)); },
        };
    }

    void check(bool is_running) {
        running = is_running;
        monitor.check_once(key, sink);
    }
    void advance(std::chrono::steady_clock::duration by) { now += by; }
    void run_spawned() {
        // The list is moved out first because a task may spawn another; that one lands in the
        // emptied list and waits for the next run_spawned.
        auto tasks = std::move(spawned);
        spawned.clear();
        for (auto& task : tasks) task();
    }
};

}  // namespace kestrova::testing
