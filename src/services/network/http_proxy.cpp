/*
 * Carries out HTTP requests that a page asks for, holding them to HTTPS and an allow-list of
 * hosts. http_request_task checks the URL and method first, filters the page's headers, adds the
 * backend's key where it belongs, and then streams the answer into a capped in-memory body. The
 * same URL check runs again on redirect targets, so a redirect is held to the same rules. GET and
 * HEAD are tried up to three times, other methods once. Hosts are compared in folded form, so code
 * that compares a host itself has to fold it first.
 */
#include "services/network/http_proxy.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "core/base64.hpp"
#include "core/text.hpp"
#include "kestrova/build_settings.hpp"

namespace kestrova {
namespace {

constexpr std::string_view kNotUrl = "Only http and https URLs are allowed.";
constexpr std::string_view kNotHttps = "Only HTTPS URLs can be requested from the native layer.";

// Upper case, because check_proxy_method compares the method after raising it to upper case.
constexpr std::array<std::string_view, 6> kMethods{"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD"};
// Matched against the lower-cased name, so a new entry has to be written in lower case.
constexpr std::array<std::string_view, 8> kDroppedHeaders{
    "host", "origin", "cookie", "referer", "connection", "content-length", "accept-encoding", "transfer-encoding"};

// Makes spellings of one host equal: "API.Example.com." and "api.example.com" both become
// "api.example.com". A host made of dots alone becomes empty.
std::string fold_host(std::string_view host) {
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    return ascii_lowercase(host);
}

// The character before the suffix must be a dot. With the domain "example.com", "a.example.com"
// passes, while "notexample.com" has a "t" there and fails. The size test comes first because a
// host equal to the domain would make the index wrap around.
bool is_subdomain(std::string_view host, std::string_view domain) {
    return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool is_same_or_subdomain(std::string_view host, std::string_view domain) {
    return host == domain || is_subdomain(host, domain);
}

// Searches the whole value, so parameters do no harm: "application/json; charset=utf-8" counts as
// text.
bool is_textual(std::string_view content_type) {
    std::string lower = ascii_lowercase(content_type);
    return lower.starts_with("text/") || lower.find("json") != std::string::npos ||
           lower.find("xml") != std::string::npos || lower.find("javascript") != std::string::npos ||
           lower.find("urlencoded") != std::string::npos;
}

bool is_visible_ascii(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return (u >= 0x20 && u <= 0x7e) || u == '\t';
    });
}

// Decides by kind first and falls back on the wording of the first cause for the remaining kinds.
// A Sink failure comes from the body being refused, for instance by CappedBody as too large, and a
// repeat would likely end the same way, so it is not retried.
bool is_retryable(const http::Failure& failure) {
    using http::FailureKind;
    if (failure.kind == FailureKind::Timeout || failure.kind == FailureKind::Connect ||
        failure.kind == FailureKind::Request) {
        return true;
    }
    if (failure.kind == FailureKind::Sink || failure.causes.empty()) return false;
    std::string cause = ascii_lowercase(failure.causes.front());
    // Lower case, since they are searched for in the lower-cased cause.
    for (std::string_view word : {"timed out", "connection", "reset", "tls", "eof"}) {
        if (cause.find(word) != std::string::npos) return true;
    }
    return false;
}

// The last content-type header counts. Names are compared as they come, so this relies on the
// client delivering them in lower case.
std::optional<std::string> content_type_of(const http::Headers& headers) {
    std::optional<std::string> found;
    for (const auto& [name, value] : headers) {
        if (name == "content-type") found = value;
    }
    return found;
}

// Keeps the whole body in memory but stops as soon as it passes the cap. A textual answer is
// handed to the page as text that it parses on its only thread: it has the smaller cap.
class CappedBody final : public http::BodySink {
public:
    Result<void> on_head(const http::ResponseHead& head) override {
        const auto content_type = content_type_of(head.headers);
        if (content_type && is_textual(*content_type)) {
            m_cap = http::kTextBodyCap;
            m_too_large = http::kTextBodyTooLarge;
        }
        return {};
    }
    Result<void> on_data(std::string_view piece) override {
        // Checked before appending, so the buffer stays within the cap: a body of exactly the cap
        // passes and one more byte fails the transfer.
        if (m_body.size() + piece.size() > m_cap) return fail("IO_ERROR", std::string(m_too_large));
        m_body.append(piece);
        return {};
    }
    std::string take() { return std::move(m_body); }

private:
    std::uint64_t m_cap = kProxyBodyCap;
    std::string_view m_too_large = "Response is larger than 64MB.";
    std::string m_body;
};

}  // namespace

json to_json(const HttpProxyResponse& response) {
    json out = json::object();
    out["status"] = response.status;
    out["statusText"] = response.status_text;
    out["headers"] = response.headers;
    out["body"] = response.body;
    out["encoding"] = response.encoding;
    return out;
}

std::optional<std::string> allow_list_entry(std::string_view host) {
    std::string folded = fold_host(host);
    // Entries are compared with the folded host, so they have to be lower case and without a
    // trailing dot.
    for (auto exact : build::kHttpAllowedHosts) {
        if (folded == exact) return std::string(exact);
    }
    // A suffix entry covers the subdomains but not the domain itself, which needs an entry among
    // the exact hosts.
    for (auto suffix : build::kHttpAllowedSuffixes) {
        if (is_subdomain(folded, suffix)) return std::string(suffix);
    }
    return std::nullopt;
}

bool is_allowed_proxy_host(std::string_view host) { return allow_list_entry(host).has_value(); }

bool is_backend_host(std::string_view host) { return is_same_or_subdomain(fold_host(host), build::kSiteHost); }

std::string comparable_proxy_host(std::string_view host) { return fold_host(host); }

CommandError proxy_timeout_error(std::string_view url_text) {
    // Shows the URL as the parser writes it, or the page's own text when it does not parse, so the
    // error can be built for bad input as well.
    const auto parsed = http::parse_url(trim_unicode_whitespace(url_text));
    const std::string url = parsed ? parsed->url : std::string(url_text);
    return command_error_from_error_chain("error sending request for url (" + url + ")", {"operation timed out"});
}

Result<http::ParsedUrl> check_proxy_url(std::string_view url_text) {
    auto parsed = http::parse_url(trim_unicode_whitespace(url_text));
    if (!parsed) return fail("INVALID_URL", kNotUrl);
    if (parsed->scheme != "https") return fail("INVALID_URL", kNotHttps);
    if (parsed->host.empty()) return fail("INVALID_URL", kNotUrl);
    if (!is_allowed_proxy_host(parsed->host)) {
        return fail("INVALID_URL", "Host is not allowed: " + ascii_lowercase(parsed->host));
    }
    return *parsed;
}

Result<std::string> check_proxy_method(const std::optional<std::string>& method) {
    // A missing method means GET, but one given as blanks trims to nothing and is refused by the
    // list.
    std::string upper(trim_unicode_whitespace(method.value_or("GET")));
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    if (std::find(kMethods.begin(), kMethods.end(), upper) == kMethods.end()) {
        return fail("INVALID_METHOD", "HTTP method is not allowed.");
    }
    return upper;
}

std::chrono::milliseconds clamp_proxy_timeout(std::optional<std::uint64_t> timeout_ms) {
    // Missing gives 60000, 0 gives 1000 and 900000 gives 300000. Clamping while unsigned keeps
    // huge values from turning negative in the cast.
    std::uint64_t value = timeout_ms.value_or(60000);
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::clamp<std::uint64_t>(value, 1000, 300000)));
}

std::string backend_api_key() {
    if (const char* env = std::getenv("KESTROVA_WP_API_KEY")) {
        auto trimmed = trim_unicode_whitespace(env);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return std::string(trim_unicode_whitespace(build::kBackendApiKey));
}

Result<HttpProxyResponse> http_request_task(const HttpProxyArgs& args, const Sleeper& sleeper) {
    auto url = KESTROVA_TRY(check_proxy_url(args.url));
    auto method = KESTROVA_TRY(check_proxy_method(args.method));
    auto timeout = clamp_proxy_timeout(args.timeout_ms);
    // By HTTP's rules, repeating a GET or HEAD asks for no further change on the server; another
    // method might take effect twice, so it gets one attempt.
    int attempts = (method == "GET" || method == "HEAD") ? 3 : 1;
    std::string host = fold_host(url.host);

    http::Request request;
    request.method = method;
    request.url = url.url;
    request.timeout = timeout;
    request.timeout_mode = http::TimeoutMode::HeadThenBody;
    request.cancelled = args.cancelled;
    // Every hop stays on HTTPS and inside the allow-list.
    request.redirect_check = [](std::string_view next_url, std::string_view) -> Result<void> {
        auto checked = check_proxy_url(next_url);
        if (!checked) return fail(checked.error());
        return {};
    };

    // Names differing only in case are one header; the last one given wins.
    std::vector<std::pair<std::string, std::string>> headers;
    if (args.headers) {
        // The map runs in byte order, so of "X-Tag" and "x-tag" the lower-case one comes later and
        // replaces the other.
        for (const auto& [name, value] : *args.headers) {
            std::string lower = ascii_lowercase(name);
            if (std::find(kDroppedHeaders.begin(), kDroppedHeaders.end(), lower) != kDroppedHeaders.end())
                continue;
            // Dropped before the duplicate search, so an empty or malformed later value leaves an
            // earlier good one in place.
            if (value.empty() || !http::is_header_name(name) || !http::is_header_value(value)) continue;
            auto same = std::find_if(headers.begin(), headers.end(),
                                     [&](const auto& entry) { return ascii_iequals(entry.first, name); });
            if (same != headers.end()) {
                *same = {name, value};
            } else {
                headers.emplace_back(name, value);
            }
        }
    }
    // Looks at the headers that passed the filter: an x-api-key sent empty was dropped above and
    // does not count as the page's own. This has to run before the list is moved into the request.
    bool page_key = std::any_of(headers.begin(), headers.end(),
                                [](const auto& entry) { return ascii_iequals(entry.first, "x-api-key"); });
    request.headers = std::move(headers);
    if (is_backend_host(host) && !page_key) {
        std::string key = backend_api_key();
        // Without a usable key the request still goes out, just without the header.
        if (!key.empty() && http::is_header_value(key)) {
            // The key never follows a redirect away from the backend domain.
            request.sensitive_headers.emplace_back("x-api-key", std::move(key));
            request.keeps_sensitive = [](std::string_view next_host) { return is_backend_host(next_host); };
        }
    }

    // A body given with GET or HEAD is left out without an error.
    if (args.body && method != "GET" && method != "HEAD") {
        // Other encoding names, like a missing one, mean the body is sent as it stands.
        if (args.body_encoding && *args.body_encoding == "base64") {
            auto decoded = decode_base64_strict(trim_unicode_whitespace(*args.body));
            if (!decoded) return fail("IO_ERROR", "Invalid request body: " + decoded.error());
            request.body = std::move(*decoded);
        } else {
            request.body = *args.body;
        }
    }

    for (int attempt = 1;; ++attempt) {
        auto* client = KESTROVA_TRY(http::build_http_client());
        // The first attempt's head is due when the time-out counted from the call ends.
        request.head_by.reset();
        // With a 60 second time-out and a call that waited 5 seconds for its host, 55 seconds are
        // left for the head. Retries are freed from this limit by the reset above.
        if (attempt == 1 && args.called_at) {
            request.head_by = *args.called_at + timeout;
            if (*request.head_by <= std::chrono::steady_clock::now()) return fail(proxy_timeout_error(args.url));
        }
        // New for each attempt, so neither a partial body nor the smaller text cap carries over
        // from a failed one.
        CappedBody sink;
        auto head = client->stream(request, sink);
        if (head) {
            HttpProxyResponse response;
            response.status = head->status;
            response.status_text = std::string(http::reason_phrase(head->status));
            for (const auto& [name, value] : head->headers) {
                // A value with other bytes is passed on as an empty string, which keeps the name
                // visible to the page. A repeated name keeps its last value.
                response.headers[name] = is_visible_ascii(value) ? value : std::string();
            }
            const auto content_type = content_type_of(head->headers);
            std::string body = sink.take();
            // A textual type is not enough: bytes that are not valid UTF-8 do not fit in a JSON
            // string, so such a body goes out as base64.
            if (content_type && is_textual(*content_type) && is_valid_utf8(body)) {
                response.body = std::move(body);
                response.encoding = "utf8";
            } else {
                response.body = encode_base64(body);
                response.encoding = "base64";
            }
            return response;
        }
        const http::Failure& failure = head.error();
        if (attempt >= attempts || !is_retryable(failure)) return fail(failure.error);
        // Waits 250 ms after the first failure and 500 ms after the second; a third failure has
        // already returned above.
        sleeper(std::chrono::milliseconds(250 * attempt));
    }
}

}  // namespace kestrova
