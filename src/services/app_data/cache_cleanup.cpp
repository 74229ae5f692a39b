/*
 * Finds leftover temporary items and web-view cache folders, adds up their sizes and deletes them.
 * Collecting produces a CachePaths value that measuring and clearing both take, so clearing
 * touches just what was listed beforehand. Clearing sizes that list, deletes it, then collects
 * again through a callback to learn what is left. Tests for existence and kind follow links while
 * sizing does not, so a linked item can be listed and still count as 0 bytes.
 */
#include "services/app_data/cache_cleanup.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

#include "core/app_data.hpp"
#include "core/command_error.hpp"
#include "core/file_helpers.hpp"
#include "core/paths.hpp"
#include "core/safe_delete.hpp"
#include "core/text.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// Matched whole against a lowercased folder name, so an entry written with a capital letter would
// never match.
constexpr auto kWebviewCacheNames = std::to_array<std::string_view>({
    "cache",
    "gpucache",
    "webkitgtk",
    "code cache",
    "shadercache",
    "webkitcache",
    "icondatabase",
    "grshadercache",
    "service worker",
    "dawnwebgpucache",
    "http-disk-cache",
    "videodecodestats",
    "dawngraphitecache",
    "shared dictionary",
    "gpupersistentcache",
    "component_crx_cache",
    "extensions_crx_cache",
    "autofillaimodelcache",
});

// Expects a name already in lower case. These folders are searched for caches and are not listed
// for deletion themselves.
bool is_container_name(std::string_view lower) {
    return lower == "ebwebview" || lower == "default" || lower == "partitions" ||
           lower.starts_with("webview");
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    // The subtraction cannot wrap, so the sum is only computed when it fits: with b = 3, any a
    // above max - 3 gives max.
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

std::uint64_t total_size(const std::vector<fs::path>& items) {
    std::uint64_t total = 0;
    for (const auto& item : items) total = saturating_add(total, path_size_bytes(item));
    return total;
}

bool exists_following_links(const fs::path& path) {
    struct stat info {};
    // A dangling link reads as missing, and so does a path that stat cannot reach for lack of
    // permission.
    return ::stat(path.c_str(), &info) == 0;
}

bool is_folder_following_links(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Calls `visit(path, utf8_name)` for every readable entry with a UTF-8 name, in listing order.
template <typename Visit>
void for_each_utf8_entry(const fs::path& folder, Visit visit) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        // Copied because filename() returns a temporary, while the view passed to `visit` needs
        // storage that outlives the call.
        const std::string name = it->path().filename().native();
        if (!is_valid_utf8(name)) continue;
        visit(it->path(), std::string_view(name));
    }
}

// The fallback when the safe delete gave up: remove the item in place, never through a link.
std::error_code remove_directly(const fs::path& item) {
    if (is_folder_following_links(item)) return remove_tree_strict(item);
    // unlink drops the name itself, so a link to a file disappears and its target stays.
    if (::unlink(item.c_str()) != 0) return {errno, std::generic_category()};
    return {};
}

}  // namespace

// A file "Addon.ZIP" qualifies, "kestrova-setup-1.zip" does not, and a folder named "x.zip" does
// not either, since folders are judged by the second list alone.
bool is_temporary_item(std::string_view name, bool is_folder) {
    const auto lower = ascii_lowercase(name);
    if (!is_folder) return lower.ends_with(".zip") && !lower.starts_with("kestrova-setup-");
    // Repository installs extract into "temp_repo_extract-<ms>-<random>" folders of their own.
    return lower == "temp_repo_extract" || lower.starts_with("temp_repo_extract-") || lower == "kestrova-cache" ||
           lower.starts_with("temp_setup_import_") || lower.starts_with("temp_silent_");
}

// Appends to `found` without clearing it, which lets the recursion share one list. For
// "EBWebView/Default/Cache" it passes through two containers and adds the third folder.
void find_webview_cache_dirs(const fs::path& root, std::vector<fs::path>& found) {
    if (!exists_following_links(root)) return;
    for_each_utf8_entry(root, [&](const fs::path& entry, std::string_view name) {
        if (!is_folder_following_links(entry)) return;
        const auto lower = ascii_lowercase(name);
        // A match ends the descent: the folder is measured and deleted whole, so listing caches
        // nested in it would count them twice.
        if (std::ranges::find(kWebviewCacheNames, lower) != kWebviewCacheNames.end()) {
            found.push_back(entry);
        } else if (is_container_name(lower)) {
            find_webview_cache_dirs(entry, found);
        }
    });
}

std::uint64_t path_size_bytes(const fs::path& path) {
    struct stat info {};
    // lstat keeps the walk from leaving the tree or looping through a link, and makes `path`
    // itself count 0 when it is a link.
    if (::lstat(path.c_str(), &info) != 0) return 0;
    if (S_ISREG(info.st_mode)) return static_cast<std::uint64_t>(info.st_size);
    if (!S_ISDIR(info.st_mode)) return 0;
    std::uint64_t total = 0;
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return 0;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        // A listing that breaks off midway keeps the sum reached so far.
        if (ec) break;
        total = saturating_add(total, path_size_bytes(it->path()));
    }
    return total;
}

CachePaths collect_cache_paths(const fs::path& data_dir, const std::optional<fs::path>& app_cache_dir) {
    CachePaths paths{data_dir, {}, {}};
    for_each_utf8_entry(data_dir, [&](const fs::path& entry, std::string_view name) {
        std::error_code ec;
        // Follows links, so a link to a folder is judged by the folder rules. Dangling links,
        // sockets, FIFOs and devices are passed over.
        const auto status = fs::status(entry, ec);
        if (ec) return;
        if (status.type() != fs::file_type::regular && status.type() != fs::file_type::directory) return;
        if (is_temporary_item(name, status.type() == fs::file_type::directory))
            paths.temporary.push_back(entry);
    });

    std::vector<fs::path> webview;
    find_webview_cache_dirs(data_dir, webview);
    if (app_cache_dir && exists_following_links(*app_cache_dir)) webview.push_back(*app_cache_dir);
    // The application cache folder may already have been found below the data folder, and a
    // repeated path would be counted twice. Paths are compared as written, without resolving
    // links, and the first occurrence keeps its place.
    for (auto& path : webview) {
        if (std::ranges::find(paths.webview, path) == paths.webview.end())
            paths.webview.push_back(std::move(path));
    }
    return paths;
}

Result<CachePaths> collect_cache_paths() {
    const auto data_dir = KESTROVA_TRY(app_data_dir());
    auto cache_dir = app_cache_dir();
    // An unresolved cache folder is merely left out, unlike the data folder, whose failure ends
    // the call.
    return collect_cache_paths(data_dir, cache_dir ? std::optional<fs::path>(*cache_dir) : std::nullopt);
}

json measure_cache(const CachePaths& paths) {
    const auto temporary = total_size(paths.temporary);
    const auto webview = total_size(paths.webview);
    json entries = json::array();
    // A group with 0 bytes gets no entry even if it holds items: temporary 0 and webview 500 give
    // one entry and a total of 500.
    if (temporary > 0) {
        entries.push_back(
            {{"name", "Temporary Addon Files"}, {"size", temporary}, {"type", "Download Cache"}});
    }
    if (webview > 0) {
        entries.push_back({{"name", "Application Cache"}, {"size", webview}, {"type", "WebView Cache"}});
    }
    return json{{"totalBytes", saturating_add(temporary, webview)},
                {"entries", std::move(entries)},
                {"userDataPath", path_to_string(paths.data_dir)}};
}

Result<json> clear_cache(const CachePaths& paths, const std::function<Result<CachePaths>()>& remeasure,
                         const Sleeper& sleeper) {
    // Must be taken before the first deletion, as it is the base for the freed amount.
    const auto before = saturating_add(total_size(paths.temporary), total_size(paths.webview));
    json failed = json::array();
    auto clear = [&](const fs::path& item) {
        // An item that has vanished since it was collected is not reported as a failure.
        if (!exists_following_links(item)) return;
        if (safe_remove_path(item, sleeper)) return;
        // Only an item that both ways of deleting failed on is reported, with the error of the
        // second. The loop then goes on to the next item.
        if (const auto error = remove_directly(item)) {
            failed.push_back(path_to_string(item) + " (" + os_error_text(error.value()) + ")");
        }
    };
    for (const auto& item : paths.temporary) clear(item);
    for (const auto& item : paths.webview) clear(item);

    // Collects afresh instead of sizing the old list, so files created meanwhile count as
    // remaining. If this fails the caller gets an error, though the deletions stand.
    const auto after = KESTROVA_TRY(remeasure());
    const auto remaining = measure_cache(after)["totalBytes"].get<std::uint64_t>();
    // 500 before and 120 remaining give 380 freed. If new files raise 100 to 150, the result is 0
    // where the unsigned subtraction would wrap.
    return json{{"freedBytes", before > remaining ? before - remaining : 0},
                {"remainingBytes", remaining},
                {"failed", std::move(failed)}};
}

}  // namespace kestrova
