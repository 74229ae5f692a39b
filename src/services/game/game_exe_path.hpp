#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace kestrova {

// A page-supplied game executable path: validated, free of "..", links resolved, and inside a game
// installation by its canonical form. Launch and the monitor commands work on the canonical path.
Result<std::filesystem::path> require_game_executable(std::string_view text);

}  // namespace kestrova
