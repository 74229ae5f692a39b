#pragma once

namespace kestrova {

// Watches game executables and records play sessions. Filled in by the monitor service.
class GameMonitor {
public:
    GameMonitor() = default;
    GameMonitor(const GameMonitor&) = delete;
    GameMonitor& operator=(const GameMonitor&) = delete;
};

}  // namespace kestrova
