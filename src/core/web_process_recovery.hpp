#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace kestrova {

// Decides whether the page is reloaded after its web process ended. A crash reloads it so the
// window recovers; a page that crashes again at once, over and over, is left alone rather than
// reloaded in a tight loop.
class WebProcessRecovery {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxReloads = 5;
    static constexpr std::chrono::seconds kWindow{60};

    // `requested` is true when the program itself ended the process (nothing to recover).
    bool should_reload(bool requested, Clock::time_point now);

private:
    std::deque<Clock::time_point> m_reloads;
};

}  // namespace kestrova
