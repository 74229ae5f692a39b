/*
 * Lets a test build speed up the monitor's steady clock by a factor read from the environment.
 */
#include "services/game/monitor_test_clock.hpp"

#include <charconv>
#include <cstdlib>

namespace kestrova {

using std::chrono::steady_clock;

namespace {
constexpr long kFastestRate = 100000;
}

std::optional<long> parse_clock_rate(std::string_view text) {
    long rate = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, rate);
    // Text such as "10x" stops before the end, and "-5" parses but falls below 2.
    if (text.empty() || error != std::errc() || stop != end || rate < 2 || rate > kFastestRate) return std::nullopt;
    return rate;
}

std::function<steady_clock::time_point()> scaled_clock(long rate, std::function<steady_clock::time_point()> real) {
    const auto origin = real();
    // At rate 100, 3 real seconds after the origin read as 300.
    return [rate, origin, real = std::move(real)] { return origin + (real() - origin) * rate; };
}

MonitorSeams monitor_seams_for_build(bool test_hooks) {
    MonitorSeams seams;
    if (!test_hooks) return seams;
    const char* text = std::getenv(kMonitorClockRateVariable);
    if (text == nullptr) return seams;
    if (const auto rate = parse_clock_rate(text)) {
        // Only this clock is scaled: waits and wall time stay real.
        seams.now = scaled_clock(*rate, [] { return steady_clock::now(); });
    }
    return seams;
}

}  // namespace kestrova
