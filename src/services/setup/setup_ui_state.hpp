#pragma once

#include <atomic>

namespace kestrova {

// First-run mode: decided once at start-up; `finished` flips once when setup completes.
struct SetupUiState {
    bool active = false;
    std::atomic<bool> finished{false};
};

}  // namespace kestrova
