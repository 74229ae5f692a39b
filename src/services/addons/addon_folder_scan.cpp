#include "services/addons/addon_folder_scan.hpp"

#include <algorithm>

#include "core/file_helpers.hpp"
#include "core/file_read.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "services/addons/addon_folders.hpp"
#include "services/addons/toc_file.hpp"
#include "services/addons/user_files.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTrackingExtension = ".kestrova";
constexpr std::string_view kDefaultVersion = "1.0.0";
// Tracking files are small records this application writes; the scan reads one per addon folder.
constexpr std::size_t kTrackingReadLimit = std::size_t{1} << 20;

// Addon folders by name: real folders (a link is not one) whose names could be addons.
Result<std::vector<std::string>> addon_folder_names(const fs::path& addons) {
    std::error_code ec;
    fs::directory_iterator it(addons, ec);
    if (ec) return fail(command_error_from_io(ec));
    std::vector<std::string> names;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code type_ec;
        if (it->symlink_status(type_ec).type() != fs::file_type::directory || type_ec) continue;
        auto name = path_to_string(it->path().filename());
        if (is_reserved_entry_name(name) || !is_valid_folder_name(name)) continue;
        if (!is_path_inside(addons / name, addons)) continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// "{F}.kestrova" in any case, else ".kestrova", else the first "*.kestrova" file in listing order.
std::optional<fs::path> find_tracking_file(const fs::path& folder, const std::string& name) {
    if (auto named = find_child_file_ignore_case(folder, name + std::string(kTrackingExtension)))
        return named;
    if (auto bare = folder / kTrackingExtension; is_regular_file_following_links(bare)) return bare;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string file_name = it->path().filename().native();
        if (file_name.size() > kTrackingExtension.size() &&
            ascii_lowercase(file_name).ends_with(kTrackingExtension) &&
            is_regular_file_following_links(it->path())) {
            return it->path();
        }
    }
    return std::nullopt;
}

AddonFolderScanEntry scan_folder(const fs::path& addons, const std::string& name) {
    const auto folder = addons / name;
    const auto toc = find_child_file_ignore_case(folder, name + ".toc").value_or(folder / (name + ".toc"));
    const auto tracking = find_tracking_file(folder, name);

    AddonFolderScanEntry entry;
    entry.folder = name;
    entry.folder_path = path_to_string(folder);
    entry.toc_file = path_to_string(toc);
    entry.kestrova_file =
        path_to_string(tracking.value_or(folder / (name + std::string(kTrackingExtension))));
    if (tracking) {
        if (auto text = read_regular_text_file(*tracking, kTrackingReadLimit)) entry.kestrova_content = std::move(*text);
    }
    auto version = toc_version_of(toc);
    entry.toc_version = version && *version ? **version : std::string(kDefaultVersion);
    entry.toc_exists = is_regular_file_following_links(toc);
    entry.kestrova_exists = entry.kestrova_content.has_value();
    return entry;
}

}  // namespace

void to_json(json& out, const AddonFolderScanEntry& entry) {
    out = json::object();
    out["folder"] = entry.folder;
    out["folderPath"] = entry.folder_path;
    out["tocFile"] = entry.toc_file;
    out["kestrovaFile"] = entry.kestrova_file;
    out["tocExists"] = entry.toc_exists;
    out["kestrovaExists"] = entry.kestrova_exists;
    out["tocVersion"] = entry.toc_version;
    out["kestrovaContent"] = entry.kestrova_content ? json(*entry.kestrova_content) : json(nullptr);
}

void to_json(json& out, const AddonFolderScan& scan) {
    out = json::object();
    out["folders"] = scan.folders;
    out["results"] = scan.results;
}

Result<AddonFolderScan> scan_addon_folder_metadata(std::string_view addons_dir) {
    const auto guarded = KESTROVA_TRY(guard_user_path(addons_dir));
    const auto addons = KESTROVA_TRY(check_addons_dir(guarded.path));
    AddonFolderScan scan;
    scan.folders = KESTROVA_TRY(addon_folder_names(addons));
    scan.results.reserve(scan.folders.size());
    for (const auto& name : scan.folders) scan.results.push_back(scan_folder(addons, name));
    return scan;
}

}  // namespace kestrova
