#include "app/command_lanes.hpp"

#include <algorithm>
#include <array>

#include "kestrova/build_settings.hpp"
#include "services/network/curseforge.hpp"
#include "services/network/github.hpp"
#include "services/network/http_proxy.hpp"

namespace kestrova {
namespace {

// Each host has two lanes: one for requests (the proxy, the catalogue APIs) and one for archive
// downloads, which may trickle for minutes. A page's request or a user's search then never queues
// behind the downloads of its own host.
enum class Traffic { Requests, Downloads };

CommandLane host_lane(std::string_view host, Traffic traffic = Traffic::Requests) {
    if (traffic == Traffic::Downloads) return {"download:" + std::string(host), kHostDownloadLimit, {}, {}};
    return {"host:" + std::string(host), kHostRequestLimit, {}, {}, AsyncRuntime::Room::Network};
}

// The URL argument's host; none for a URL the command will refuse anyway. Each host has its own
// lane, so a hung host never holds up another one, even of the same allowed domain.
std::optional<CommandLane> url_lane(const json& arguments, Traffic traffic = Traffic::Requests) {
    auto it = arguments.find("url");
    if (it == arguments.end() || !it->is_string()) return std::nullopt;
    auto url = check_proxy_url(it->get_ref<const std::string&>());
    if (!url) return std::nullopt;
    return host_lane(comparable_proxy_host(url->host), traffic);
}

// A proxy request's time-out runs from the call; a request still waiting for its host's lane when
// it ends answers as a request that timed out.
std::optional<CommandLane> proxy_lane(const json& arguments, std::chrono::steady_clock::time_point called_at) {
    auto lane = url_lane(arguments);
    if (!lane) return lane;
    std::optional<std::uint64_t> timeout_ms;
    if (auto it = arguments.find("timeoutMs"); it != arguments.end() && it->is_number_unsigned()) {
        timeout_ms = it->get<std::uint64_t>();
    }
    lane->start_by = called_at + clamp_proxy_timeout(timeout_ms);
    lane->late_error = proxy_timeout_error(arguments["url"].get<std::string>());
    return lane;
}

// File commands moved off the main thread for their size, or for the waits between a write's
// attempts. They keep what running on the main thread gave them: one at a time, in the order the
// page called them.
constexpr std::array<std::string_view, 24> kFileLaneCommands{
    "get_cache_info",
    "clear_cache",
    "read_wow_dir",
    // A servers file that kept its logos inline runs to tens of MB.
    "fs_read_text",
    "read_wow_text_file",
    "fs_read_base64",
    "fs_read_dir",
    "fs_read_dir_and_files",
    "fs_write",
    "write_wow_text_file",
    "fs_delete",
    "fs_copy",
    "save_zip_file",
    "scan_addon_folder_metadata",
    "update_toc_version",
    "stage_addon_folders_for_undo",
    "restore_staged_addon_folders",
    "purge_staged_addon_folders",
    "purge_stale_addon_undo",
    "mark_staged_placement",
    "detect_locked_files",
    "check_addons_folder_writable",
    "force_fix_permissions",
    "fix_addons_folder_permissions",
};

}  // namespace

bool runs_in_file_lane(std::string_view name) {
    return std::find(kFileLaneCommands.begin(), kFileLaneCommands.end(), name) != kFileLaneCommands.end();
}

std::optional<CommandLane> command_lane(const CommandDefinition& command, const json& arguments,
                                        std::chrono::steady_clock::time_point called_at) {
    const std::string_view name = command.name;
    if (name == "http_request") return arguments.is_object() ? proxy_lane(arguments, called_at) : std::nullopt;
    if (name == "download_zip_from_url") {
        return arguments.is_object() ? url_lane(arguments, Traffic::Downloads) : std::nullopt;
    }
    if (name == "github_download_zipball") return host_lane(build::kGithubApiHost, Traffic::Downloads);
    if (name.starts_with("curseforge_")) {
        auto lane = host_lane(build::kCurseforgeApiHost);
        lane.start_by = called_at + kCurseforgeTimeout;
        lane.late_error = curseforge_late_error(name, arguments);
        return lane;
    }
    // A fresh inspection answers from the cache: it waits behind no request to the host.
    if (name == "github_inspect_repo" && github_inspection_cached(arguments, called_at)) return std::nullopt;
    if (name.starts_with("github_")) {
        auto lane = host_lane(build::kGithubApiHost);
        lane.start_by = called_at + kGithubApiTimeout;
        lane.late_error = github_late_error(name, arguments);
        return lane;
    }
    if (name == "store_auth_token" || name == "retrieve_auth_token" || name == "clear_auth_token" ||
        name == "is_safe_storage_available") {
        return CommandLane{"secret-service", 1, {}, {}};
    }
    if (runs_in_file_lane(name)) {
        return CommandLane{std::string(kFileLane), 1, {}, {}, AsyncRuntime::Room::Reserved};
    }
    return std::nullopt;
}

}  // namespace kestrova
