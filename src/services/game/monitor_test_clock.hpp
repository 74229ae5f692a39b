#pragma once
// A test build can run the game monitor's clock faster, so an end-to-end test plays a session long
// enough to be recorded in seconds. Release builds never read the variable.

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "services/game/game_monitor.hpp"

namespace kestrova {

inline constexpr const char* kMonitorClockRateVariable = "KESTROVA_TEST_GAME_CLOCK_RATE";

// A whole factor from 2 to 100000; anything else (empty, zero, signs, fractions, junk) is none.
std::optional<long> parse_clock_rate(std::string_view text);

// A clock that starts where `real` stands now and then runs `rate` times as fast.
std::function<std::chrono::steady_clock::time_point()> scaled_clock(
    long rate, std::function<std::chrono::steady_clock::time_point()> real);

// The monitor's seams for this build: empty (the real world) unless `test_hooks` is on and the
// variable names a rate.
MonitorSeams monitor_seams_for_build(bool test_hooks);

}  // namespace kestrova
