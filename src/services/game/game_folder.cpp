/*
 * Finds the Interface/AddOns folder of a game and creates it on request. Look-ups ignore letter
 * case, because folders on a case-sensitive disk may be spelled differently from the names used
 * here. The two checks answer false for a bad path, while creating and resolving return an error
 * that says why. Only ensure_addons_folder writes to disk, after the folder has passed
 * may_hold_addons_folder.
 */
#include "services/game/game_folder.hpp"

#include <sys/stat.h>

#include "core/file_helpers.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "services/addons/user_files.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// Relative text would resolve against the working folder, so every path passes the gate first.
std::optional<fs::path> checked_path(std::string_view text) {
    auto validated = validate_user_path(text);
    if (!validated) return std::nullopt;
    return fs::path(*validated);
}

// Blank text is caught first so that it gets its own message instead of the one from
// validate_user_path.
Result<fs::path> required_game_folder(std::string_view text) {
    if (trim_unicode_whitespace(text).empty()) return fail("INVALID_PATH", "Game directory is required.");
    return fs::path(KESTROVA_TRY(validate_user_path(text)));
}

Result<void> create_folder(const fs::path& folder, std::string_view what) {
    std::error_code ec;
    // Success is judged by ec, not by the return value, which is also false when the folder
    // already exists.
    fs::create_directories(folder, ec);
    // The system's text with its number, as every other OS error text reads.
    if (ec) return fail(command_error_io_text("Could not create the " + std::string(what) + " folder: " +
                                              os_error_text(ec.value())));
    return {};
}

// Interface/AddOns is made only in a game's own folder: one holding the game executable or one of
// an installation's folders, and never the home folder, a folder above it or a system folder.
bool may_hold_addons_folder(const fs::path& canonical) {
    // This comes before the markers, so a home folder that happens to hold a "Data" folder is
    // still refused.
    if (is_home_or_system_folder(canonical)) return false;
    for (const auto marker : {"Data", "Interface", "WTF"}) {
        if (find_child_dir_ignore_case(canonical, marker)) return true;
    }
    return holds_windows_executable(canonical);
}

}  // namespace

fs::path find_child_ignore_case(const fs::path& folder, std::string_view name) {
    if (auto found = find_child_dir_ignore_case(folder, name)) return *found;
    return folder / std::string(name);
}

fs::path parent_or_self(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : path; }

// The inner look-up settles Interface as spelled on disk, and AddOns is then sought inside that
// result. When Interface is missing, both parts are plain joins and the path does not exist yet.
fs::path addons_dir_path(const fs::path& game_folder) {
    return find_child_ignore_case(find_child_ignore_case(game_folder, "Interface"), "AddOns");
}

bool check_interface_folder(std::string_view text) {
    const auto folder = checked_path(text);
    return folder && find_child_dir_ignore_case(*folder, "Interface").has_value();
}

bool check_addons_folder(std::string_view text) {
    const auto folder = checked_path(text);
    if (!folder) return false;
    const auto interface = find_child_dir_ignore_case(*folder, "Interface");
    return interface && find_child_dir_ignore_case(*interface, "AddOns").has_value();
}

Result<void> ensure_addons_folder(std::string_view text) {
    const auto folder = KESTROVA_TRY(required_game_folder(text));
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return fail("IO_ERROR", "Game directory does not exist.");
    }
    std::error_code ec;
    // The test runs on the resolved path, so a link that leads to the home folder is judged as the
    // home folder.
    const auto canonical = fs::weakly_canonical(folder, ec);
    if (ec || !may_hold_addons_folder(canonical)) {
        return fail("INVALID_PATH", "Game directory is not a World of Warcraft installation.");
    }
    // An existing "interface" is reused here; a plain join would make a second folder beside it.
    // AddOns is looked up after this folder is in place.
    const auto interface = find_child_ignore_case(folder, "Interface");
    KESTROVA_TRY_VOID(create_folder(interface, "Interface"));
    KESTROVA_TRY_VOID(create_folder(find_child_ignore_case(interface, "AddOns"), "Interface/AddOns"));
    return {};
}

Result<std::string> resolve_addons_dir(std::string_view text) {
    auto folder = KESTROVA_TRY(required_game_folder(text));
    if (is_regular_file_following_links(folder)) {
        if (!folder.has_parent_path()) return fail("INVALID_PATH", "Invalid game path.");
        folder = folder.parent_path();
    } else {
        const auto lower = ascii_lowercase(path_to_string(folder));
        // A path ending in .exe that is no regular file, such as a deleted executable, still
        // stands for its folder: "/games/wow/Wow.exe" gives the AddOns path under "/games/wow".
        // Nothing is created here.
        if (lower.ends_with(".exe") && folder.has_parent_path()) folder = folder.parent_path();
    }
    return path_to_string(addons_dir_path(folder));
}

}  // namespace kestrova
