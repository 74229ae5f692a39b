#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "core/sleeper.hpp"

namespace kestrova {

// The leftovers the clean-up may count and remove, and the data folder they were found in.
struct CachePaths {
    std::filesystem::path data_dir;
    std::vector<std::filesystem::path> temporary;
    std::vector<std::filesystem::path> webview;
};

// Judges a direct child of the data folder by its name; `is_folder` follows links.
bool is_temporary_item(std::string_view name, bool is_folder);

// Web-view cache folders below `root`, descending only into the known container folders.
void find_webview_cache_dirs(const std::filesystem::path& root, std::vector<std::filesystem::path>& found);

// Bytes of regular files below `path`; links and unreadable items count 0, sums saturate.
std::uint64_t path_size_bytes(const std::filesystem::path& path);

// The items in `data_dir` and, when given, the whole application cache folder.
CachePaths collect_cache_paths(const std::filesystem::path& data_dir,
                               const std::optional<std::filesystem::path>& app_cache_dir);
// The same for the real data and cache folders; fails when the data folder cannot be resolved.
Result<CachePaths> collect_cache_paths();

// {totalBytes, entries, userDataPath}.
json measure_cache(const CachePaths& paths);

// Deletes every item through the safe delete and measures again with `remeasure`:
// {freedBytes, remainingBytes, failed}.
Result<json> clear_cache(const CachePaths& paths, const std::function<Result<CachePaths>()>& remeasure,
                         const Sleeper& sleeper = real_sleeper());

}  // namespace kestrova
