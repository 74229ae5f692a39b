/*
 * Checks how the monitor's test clock is set up: the rate text is parsed strictly, the scaled
 * clock multiplies elapsed real time by that rate, and the environment variable takes effect only
 * when the build is a test build.
 */
#include "services/game/monitor_test_clock.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

TEST(MonitorTestClock, RateIsAWholeFactorOfTwoOrMore) {
    // Whole numbers from 2 to 100000 pass; signs, blanks, fractions and numbers too large for a
    // long give nothing.
    const std::vector<std::pair<std::string_view, std::optional<long>>> cases = {
        {"200", 200},        {"2", 2},   {"100000", 100000}, {"", std::nullopt},   {"1", std::nullopt},
        {"0", std::nullopt}, {"-5", std::nullopt}, {"+5", std::nullopt}, {"2.5", std::nullopt},
        {"20x", std::nullopt}, {" 20", std::nullopt}, {"100001", std::nullopt},
        {"99999999999999999999", std::nullopt}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_clock_rate(text), expected) << text;
}

TEST(MonitorTestClock, ScaledClockStartsAtTheRealTimeAndRunsFaster) {
    auto real = steady_clock::time_point(1h);
    const auto clock = scaled_clock(200, [&] { return real; });
    EXPECT_EQ(clock(), steady_clock::time_point(1h));
    // 3 s of real time at rate 200 is 600 s, counted from the clock's start at 1 h.
    real += 3s;
    EXPECT_EQ(clock(), steady_clock::time_point(1h) + 600s);
}

TEST(MonitorTestClock, OnlyTestBuildsReadTheVariable) {
    {
        testing::ScopedEnv rate(kMonitorClockRateVariable, "200");
        EXPECT_FALSE(monitor_seams_for_build(false).now);
        EXPECT_TRUE(monitor_seams_for_build(true).now);
    }
    {
        testing::ScopedEnv rate(kMonitorClockRateVariable, "fast");
        // An unreadable rate leaves now unset, as if the variable were absent.
        EXPECT_FALSE(monitor_seams_for_build(true).now);
    }
    testing::ScopedEnv unset(kMonitorClockRateVariable, nullptr);
    EXPECT_FALSE(monitor_seams_for_build(true).now);
}

}  // namespace
}  // namespace kestrova
