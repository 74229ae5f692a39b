#include "app/command_lanes.hpp"

#include "kestrova/build_settings.hpp"
#include "services/network/http_proxy.hpp"

namespace kestrova {
namespace {

CommandLane host_lane(std::string_view entry) { return {"host:" + std::string(entry), kHostLaneLimit}; }

// The URL argument's host as the allow-list sees it; none for a URL the command will refuse anyway.
std::optional<CommandLane> url_lane(const json& arguments) {
    auto it = arguments.find("url");
    if (it == arguments.end() || !it->is_string()) return std::nullopt;
    auto url = check_proxy_url(it->get_ref<const std::string&>());
    if (!url) return std::nullopt;
    auto entry = allow_list_entry(url->host);
    if (!entry) return std::nullopt;
    return host_lane(*entry);
}

}  // namespace

std::optional<CommandLane> command_lane(const CommandDefinition& command, const json& arguments) {
    const std::string_view name = command.name;
    if (name == "http_request" || name == "download_zip_from_url") {
        return arguments.is_object() ? url_lane(arguments) : std::nullopt;
    }
    if (name.starts_with("curseforge_")) return host_lane(build::kCurseforgeApiHost);
    if (name.starts_with("github_")) return host_lane(build::kGithubApiHost);
    if (name == "store_auth_token" || name == "retrieve_auth_token" || name == "clear_auth_token" ||
        name == "is_safe_storage_available") {
        return CommandLane{"secret-service", 1};
    }
    return std::nullopt;
}

}  // namespace kestrova
