#pragma once

#include <atomic>

namespace kestrova {

// Whether a downloaded, verified update is ready to install.
struct UpdateState {
    std::atomic<bool> ready{false};
};

}  // namespace kestrova
