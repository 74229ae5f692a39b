#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace kestrova {

// Waits of retry loops go through this seam so tests can record them instead of sleeping.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

inline Sleeper real_sleeper() {
    return [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
}

}  // namespace kestrova
