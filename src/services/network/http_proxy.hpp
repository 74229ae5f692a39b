#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/http_client.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "core/sleeper.hpp"

namespace kestrova {

struct HttpProxyArgs {
    std::string url;
    std::optional<std::string> method;
    std::optional<std::map<std::string, std::string>> headers;
    std::optional<std::string> body;
    std::optional<std::string> body_encoding;
    std::optional<std::uint64_t> timeout_ms;
    // When the page's call arrived: the time-out counts from then, a wait for the host included.
    std::optional<std::chrono::steady_clock::time_point> called_at;
    // Set when the page calls the request off: the transfer stops and nothing is retried.
    const std::atomic<bool>* cancelled = nullptr;
};

struct HttpProxyResponse {
    std::uint16_t status = 0;
    std::string status_text;
    json headers = json::object();
    std::string body;
    std::string encoding;
};

json to_json(const HttpProxyResponse& response);

inline constexpr std::uint64_t kProxyBodyCap = 64ull * 1024 * 1024;

// The URL checks of the proxy: HTTPS and an allowed host. Answers the parsed URL.
Result<http::ParsedUrl> check_proxy_url(std::string_view url_text);
// Trailing dots removed, ASCII case folded.
bool is_allowed_proxy_host(std::string_view host);
// The allow-list entry a host passes by (the exact host, or the domain it is a subdomain of).
std::optional<std::string> allow_list_entry(std::string_view host);
bool is_backend_host(std::string_view host);
// A host as the allow-list compares it: trailing dots removed, ASCII case folded.
std::string comparable_proxy_host(std::string_view host);
// What a request answers when its time-out ends before it was sent (it waited for its host).
CommandError proxy_timeout_error(std::string_view url_text);
Result<std::string> check_proxy_method(const std::optional<std::string>& method);
std::chrono::milliseconds clamp_proxy_timeout(std::optional<std::uint64_t> timeout_ms);
// KESTROVA_WP_API_KEY when set and not blank, else the built-in key; both trimmed.
std::string backend_api_key();

Result<HttpProxyResponse> http_request_task(const HttpProxyArgs& args, const Sleeper& sleeper = real_sleeper());

}  // namespace kestrova
