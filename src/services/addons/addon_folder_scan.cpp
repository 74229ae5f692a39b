/*
 * Collects the paths, version and tracking text of the addon folders inside an AddOns folder and
 * turns them into JSON. The AddOns path is guarded and checked, opened once as a descriptor,
 * listed into sorted names, and the names are then scanned one by one through that same
 * descriptor. Errors up to and including the listing fail the whole call, whereas trouble inside
 * one addon folder only leaves defaults or gaps in its entry.
 */
#include "services/addons/addon_folder_scan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <functional>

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
Result<std::vector<std::string>> addon_folder_names(const NoFollowDir& addons_folder, const fs::path& addons) {
    std::vector<std::string> names;
    for (const auto& entry : KESTROVA_TRY(addons_folder.entries())) {
        if (entry.type != S_IFDIR) continue;
        auto name = utf8_lossy(entry.name);
        if (is_reserved_entry_name(name) || !is_valid_folder_name(name)) continue;
        if (!is_path_inside(addons / name, addons)) continue;
        names.push_back(std::move(name));
    }
    // Sorting makes the order independent of the directory listing; the scan results later follow
    // the same order.
    std::sort(names.begin(), names.end());
    return names;
}

// "{F}.kestrova" in any case, else ".kestrova", else the first "*.kestrova" file in listing order;
// regular files only, by their own type.
std::optional<std::string> find_tracking_file(const std::vector<NoFollowDir::Entry>& entries, const std::string& name) {
    // Accepted only when a regular file with exactly the returned spelling is listed, so a folder
    // or link of that name lets the search go on.
    if (auto named = file_name_ignore_case(entries, name + std::string(kTrackingExtension));
        std::any_of(entries.begin(), entries.end(),
                    [&](const auto& entry) { return entry.type == S_IFREG && entry.name == named; })) {
        return named;
    }
    // The exact name ".kestrova" is tried over the whole listing first, so it wins over
    // "old.kestrova" even when listed later. In the second pass the size must exceed the
    // extension's 9 characters, so ".KESTROVA" matches in neither.
    for (const bool bare : {true, false}) {
        for (const auto& entry : entries) {
            if (entry.type != S_IFREG) continue;
            if (bare ? entry.name == kTrackingExtension
                     : entry.name.size() > kTrackingExtension.size() &&
                           ascii_lowercase(entry.name).ends_with(kTrackingExtension)) {
                return entry.name;
            }
        }
    }
    return std::nullopt;
}

// A regular file of the folder read up to `limit` bytes; nothing when it cannot be.
std::optional<std::string> read_entry(const NoFollowDir& folder, const std::string& name,
                                      const std::function<Result<std::string>(int)>& read) {
    const auto file = folder.open_regular(name);
    if (!file) return std::nullopt;
    auto text = read(file->get());
    if (!text) return std::nullopt;
    return std::move(*text);
}

// The addon folder is entered from the AddOns folder's descriptor and its files read through its
// own, never through a link: a folder swapped for one since the listing reads as empty.
AddonFolderScanEntry scan_folder(const NoFollowDir& addons_folder, const fs::path& addons, const std::string& name) {
    const auto folder_path = addons / name;
    const auto folder = addons_folder.open_child(name, MissingFolder::Fail);
    // Stays empty when the folder cannot be opened or listed, and the name lookups below then run
    // on no entries.
    std::vector<NoFollowDir::Entry> entries;
    if (folder) {
        if (auto listed = folder->entries()) entries = std::move(*listed);
    }
    const auto toc = file_name_ignore_case(entries, name + ".toc");
    const auto tracking = find_tracking_file(entries, name);

    AddonFolderScanEntry entry;
    entry.folder = name;
    entry.folder_path = path_to_string(folder_path);
    entry.toc_file = path_to_string(folder_path / toc);
    // Without a tracking file this is the path one would have, such as "Foo/Foo.kestrova" for the
    // folder "Foo".
    entry.kestrova_file = path_to_string(folder_path / tracking.value_or(name + std::string(kTrackingExtension)));
    if (!folder) {
        entry.toc_version = kDefaultVersion;
        return entry;
    }
    if (tracking) {
        entry.kestrova_content = read_entry(*folder, *tracking, [](int fd) -> Result<std::string> {
            auto bytes = read_open_file(fd, kTrackingReadLimit);
            if (!bytes) return fail(command_error_from_io(bytes.error()));
            return require_utf8_text(std::move(*bytes));
        });
    }
    const auto toc_text = read_entry(*folder, toc, [](int fd) { return read_toc_text(fd); });
    const auto version = toc_text ? toc_version_in(*toc_text) : std::nullopt;
    entry.toc_version = version.value_or(std::string(kDefaultVersion));
    // Goes by the entry's type, so a .toc that exists but cannot be read gives true together with
    // version "1.0.0".
    entry.toc_exists = folder->entry_type(toc) == S_IFREG;
    // Follows the content, not the listing: a tracking file that cannot be read or is not UTF-8
    // counts as absent here, although its path is still given above.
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
    // Written as null rather than left out, so the key is present for each entry.
    out["kestrovaContent"] = entry.kestrova_content ? json(*entry.kestrova_content) : json(nullptr);
}

void to_json(json& out, const AddonFolderScan& scan) {
    out = json::object();
    out["folders"] = scan.folders;
    // The elements are converted through the overload above.
    out["results"] = scan.results;
}

Result<AddonFolderScan> scan_addon_folder_metadata(std::string_view addons_dir, const ReadSeams& seams) {
    const auto guarded = KESTROVA_TRY(guard_user_path(addons_dir));
    const auto addons = KESTROVA_TRY(check_addons_dir(guarded.path));
    const auto addons_folder = open_guarded_folder(guarded, MissingFolder::Fail);
    if (!addons_folder) return fail(walk_error(addons_folder.error(), guarded.path, "read"));
    AddonFolderScan scan;
    scan.folders = KESTROVA_TRY(addon_folder_names(*addons_folder, addons));
    if (seams.after_check) seams.after_check();
    scan.results.reserve(scan.folders.size());
    // scan_folder returns a plain entry, not a Result, so the loop runs to its end and
    // `results[i]` describes `folders[i]`.
    for (const auto& name : scan.folders) scan.results.push_back(scan_folder(*addons_folder, addons, name));
    return scan;
}

}  // namespace kestrova
