#pragma once

#include <cstdint>
#include <string_view>

#include "core/result.hpp"

namespace kestrova {

struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
    bool operator==(const Rgba&) const = default;
};

// Logical pixels.
struct WindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};

// What commands may do to the main window, without knowing the toolkit. Called on the main thread.
// Operations a shell cannot perform answer WINDOW_ERROR.
class WindowPort {
public:
    virtual ~WindowPort() = default;
    // False once the main window is gone (or before it exists); commands then answer
    // "WINDOW_UNAVAILABLE" or skip their window step.
    virtual bool is_available() const { return true; }
    virtual Result<void> set_background_color(Rgba color) = 0;

    virtual Result<void> set_title(std::string_view) { return unsupported(); }
    virtual Result<void> set_maximizable(bool) { return unsupported(); }
    virtual Result<void> set_minimizable(bool) { return unsupported(); }
    virtual Result<void> set_resizable(bool) { return unsupported(); }
    virtual Result<void> set_min_size(WindowSize) { return unsupported(); }
    virtual Result<void> set_max_size(WindowSize) { return unsupported(); }
    virtual Result<void> set_size(WindowSize) { return unsupported(); }
    virtual Result<void> center() { return unsupported(); }
    virtual Result<void> show() { return unsupported(); }

protected:
    static Unexpected unsupported() { return fail("WINDOW_ERROR", "The window does not support this operation."); }
};

}  // namespace kestrova
