#include "app/command_lanes.hpp"

#include "kestrova/build_settings.hpp"
#include "services/network/http_proxy.hpp"

namespace kestrova {
namespace {

CommandLane host_lane(std::string_view host) { return {"host:" + std::string(host), kHostLaneLimit, {}, {}}; }

// The URL argument's host; none for a URL the command will refuse anyway. Each host has its own
// lane, so a hung host never holds up another one, even of the same allowed domain.
std::optional<CommandLane> url_lane(const json& arguments) {
    auto it = arguments.find("url");
    if (it == arguments.end() || !it->is_string()) return std::nullopt;
    auto url = check_proxy_url(it->get_ref<const std::string&>());
    if (!url) return std::nullopt;
    return host_lane(comparable_proxy_host(url->host));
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

}  // namespace

std::optional<CommandLane> command_lane(const CommandDefinition& command, const json& arguments,
                                        std::chrono::steady_clock::time_point called_at) {
    const std::string_view name = command.name;
    if (name == "http_request") return arguments.is_object() ? proxy_lane(arguments, called_at) : std::nullopt;
    if (name == "download_zip_from_url") return arguments.is_object() ? url_lane(arguments) : std::nullopt;
    if (name.starts_with("curseforge_")) return host_lane(build::kCurseforgeApiHost);
    if (name.starts_with("github_")) return host_lane(build::kGithubApiHost);
    if (name == "store_auth_token" || name == "retrieve_auth_token" || name == "clear_auth_token" ||
        name == "is_safe_storage_available") {
        return CommandLane{"secret-service", 1, {}, {}};
    }
    return std::nullopt;
}

}  // namespace kestrova
