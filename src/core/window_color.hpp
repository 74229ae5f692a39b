#pragma once

#include <string_view>

#include "core/result.hpp"
#include "core/window_port.hpp"

namespace kestrova {

// "#rgb" or "#rrggbb" (blanks around it allowed) as an opaque colour; else "INVALID_COLOR".
Result<Rgba> parse_window_color(std::string_view text);

}  // namespace kestrova
