/*
 * Turns text into a canonical executable path and lets require_wow_root decide whether it is
 * accepted.
 */
#include "services/game/game_exe_path.hpp"

#include "core/paths.hpp"

namespace kestrova {

namespace fs = std::filesystem;

Result<fs::path> require_game_executable(std::string_view text) {
    const fs::path validated(KESTROVA_TRY(validate_user_path(text)));
    // This has to come before weakly_canonical, which folds ".." away and would leave nothing to
    // detect.
    if (has_parent_dir_component(validated)) {
        return fail("INVALID_PATH", "Path is not inside a World of Warcraft installation.");
    }
    std::error_code ec;
    auto canonical = fs::weakly_canonical(validated, ec);
    if (ec) return fail(command_error_from_io(ec));
    KESTROVA_TRY(require_wow_root(canonical));
    return canonical;
}

}  // namespace kestrova
