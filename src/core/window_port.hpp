#pragma once

#include <cstdint>

#include "core/result.hpp"

namespace kestrova {

struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
    bool operator==(const Rgba&) const = default;
};

// What commands may do to the main window, without knowing the toolkit. Called on the main thread.
class WindowPort {
public:
    virtual ~WindowPort() = default;
    virtual Result<void> set_background_color(Rgba color) = 0;
};

}  // namespace kestrova
