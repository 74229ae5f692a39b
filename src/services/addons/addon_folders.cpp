/*
 * Decides which names and paths may be treated as addon folders, so that an accepted name can be
 * joined to a folder without leaving it.
 */
#include "services/addons/addon_folders.hpp"

#include "core/paths.hpp"

namespace kestrova {

bool is_valid_folder_name(std::string_view name) {
    if (name.empty() || name.starts_with('.')) return false;
    return name.find('\0') == std::string_view::npos && name.find("..") == std::string_view::npos &&
           name.find_first_of("/\\") == std::string_view::npos;
}

std::optional<FolderName> FolderName::parse(std::string_view name) {
    if (!is_valid_folder_name(name)) return std::nullopt;
    return FolderName(std::string(name));
}

Result<std::filesystem::path> check_addons_dir(const std::filesystem::path& path) {
    // The leading slash makes "Interface" a whole component: a path ending in "MyInterface/AddOns"
    // is refused.
    if (!normalize_for_compare(path).ends_with("/interface/addons")) {
        return fail("INVALID_PATH", "Invalid AddOns directory");
    }
    KESTROVA_TRY(require_wow_root(path));
    return path;
}

}  // namespace kestrova
