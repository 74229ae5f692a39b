#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace kestrova::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kUserAgent = "Kestrova/2.0.7";
inline constexpr std::size_t kPieceSize = 65536;

// How often a transfer looks whether its caller called it off.
inline constexpr std::chrono::milliseconds kCancelCheck{250};

// The bound of an answer the page or a service reads whole as text or JSON: the page parses such an
// answer on its only thread, so a far larger one would freeze the window; no answer of the
// catalogues, GitHub's API or the service comes near it.
inline constexpr std::uint64_t kTextBodyCap = std::uint64_t{16} << 20;
inline constexpr std::string_view kTextBodyTooLarge = "Response is larger than 16MB.";

// How the time-out of a request is measured.
enum class TimeoutMode {
    WholeExchange,  // one deadline for the whole request
    HeadThenBody,   // one deadline for the response head, a fresh one for the body once the head is in
};

// Where a redirect may lead. Every hop is checked before it is followed; a refused hop fails the request.
using RedirectCheck = std::function<Result<void>(std::string_view url, std::string_view host)>;

struct Request {
    std::string method = "GET";
    std::string url;
    // Sent as given (names were checked by the caller); an "Accept" or "User-Agent" replaces the default.
    Headers headers;
    // Headers that must not travel to another host: dropped on a hop whose host fails `keeps_sensitive`
    // (by default any host other than the first one).
    Headers sensitive_headers;
    std::function<bool(std::string_view host)> keeps_sensitive;
    std::optional<std::string> body;
    std::chrono::milliseconds timeout{30000};
    TimeoutMode timeout_mode = TimeoutMode::WholeExchange;
    // When set and earlier than the time-out, the response head must have arrived by then.
    std::optional<std::chrono::steady_clock::time_point> head_by;
    // Set by the caller to stop the transfer (its caller went away); it ends within kCancelCheck.
    const std::atomic<bool>* cancelled = nullptr;
    // Null: redirects must stay on HTTPS. Otherwise this check (which should also demand HTTPS).
    RedirectCheck redirect_check;
    int max_redirects = 10;
};

struct ResponseHead {
    std::uint16_t status = 0;
    // Names in lower case, in arrival order (repeats kept).
    Headers headers;
    // The announced body length, when the response gives one exactly.
    std::optional<std::uint64_t> content_length;
    std::string final_url;
};

// Receives the final response. A failure returned from either call stops the transfer and becomes
// the request's answer unchanged.
class BodySink {
public:
    virtual ~BodySink() = default;
    virtual Result<void> on_head(const ResponseHead& head) = 0;
    // `piece` is at most kPieceSize bytes, already content-decoded.
    virtual Result<void> on_data(std::string_view piece) = 0;
};

// What went wrong with a transfer, for callers that decide about retries.
enum class FailureKind {
    None,
    Build,     // the request could not be built (bad URL, bad header)
    Timeout,
    Connect,
    Request,   // sending or receiving failed
    Redirect,  // a refused or too long redirect chain
    Decode,    // the content encoding could not be decoded
    Sink,      // the sink stopped the transfer
    Cancelled, // the caller called it off
};

struct Failure {
    FailureKind kind = FailureKind::None;
    std::string text;                 // the failure's own text
    std::vector<std::string> causes;  // nearest first
    CommandError error;               // the error to answer (command_error_from_error_chain or the sink's)
};

// How the client keeps its idle sessions (a session is a transfer handle with its own live
// connection): a few per host, none for long. A burst of requests to a host leaves no more behind.
struct SessionPolicy {
    std::size_t idle_per_host = 4;
    // Across all hosts: each idle session holds a connection and its transfer's wake-up pair, and
    // these count against the descriptors kept back from requests in flight.
    std::size_t idle_total = 32;
    std::chrono::milliseconds idle_lifetime{30000};
    // Closes the sessions idle for `idle_lifetime` while no request comes; off, only requests
    // and trim_idle() do (tests with a still clock).
    bool janitor = true;
    std::function<std::chrono::steady_clock::time_point()> now;
};

// The shared client of the process: a pool of transfer handles (each with its own live connections),
// DNS and TLS session caches shared between them. Safe to use from any thread.
class Client {
public:
    // Streams the final response into `sink`.
    std::expected<ResponseHead, Failure> stream(const Request& request, BodySink& sink);
    // Reads the whole body into memory; a body that grows past `cap` stops the transfer and fails
    // with "IO_ERROR" `too_large`.
    struct Response {
        ResponseHead head;
        std::string body;
    };
    std::expected<Response, Failure> fetch(const Request& request, std::uint64_t cap = kTextBodyCap,
                                           std::string_view too_large = kTextBodyTooLarge);

    explicit Client(SessionPolicy policy = {});
    ~Client();

    // Idle sessions kept for `host` (as the request's URL names it, any letter case), or for all hosts.
    std::size_t idle_sessions(std::string_view host);
    std::size_t idle_sessions();
    // Closes the sessions idle since `now - idle_lifetime` or earlier.
    void trim_idle(std::chrono::steady_clock::time_point now);
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// What a request to `url` answers when its time-out ends before it got under way.
CommandError timeout_error(std::string_view url);

// What is left of a time-out of `budget` counted from `called_at` (the page's call, its wait for a
// turn included); none once it has run out.
std::optional<std::chrono::milliseconds> time_left(std::chrono::steady_clock::time_point called_at,
                                                   std::chrono::milliseconds budget);

// The one client of the process, created on first use.
Result<Client*> build_http_client();

// Test build only: the CA file trusted instead of the system's and the connect-to entries from KESTROVA_TEST_CA_FILE and
// KESTROVA_TEST_CONNECT_TO. With `enabled` false (every release build) nothing is read.
struct TestHooks {
    std::string ca_file;
    std::vector<std::string> connect_to;
};
TestHooks read_test_hooks(bool enabled);

// Parsed absolute URL (libcurl's parser, so the host is the one that will be connected to).
struct ParsedUrl {
    std::string url;     // normalised form
    std::string scheme;  // lower case
    std::string host;    // as parsed (IPv6 in brackets), empty when there is none
};
std::optional<ParsedUrl> parse_url(std::string_view text);

// Resolves `location` against `base`; nothing when it does not parse.
std::optional<ParsedUrl> resolve_url(std::string_view base, std::string_view location);

// Form-encodes (blank as "+") and appends the pairs to the URL's query in order.
std::string append_query(std::string_view url, const std::vector<std::pair<std::string, std::string>>& pairs);

// Percent-encodes one path segment (everything but unreserved characters).
std::string encode_path_segment(std::string_view segment);

// RFC 7230 token.
bool is_header_name(std::string_view name);
// No control characters except tab (so no CR, LF or NUL).
bool is_header_value(std::string_view value);

// The standard reason phrase, empty for a code without one.
std::string_view reason_phrase(std::uint16_t status);
// "404 Not Found"; "<unknown status code>" stands in for a missing phrase.
std::string status_line(std::uint16_t status);

}  // namespace kestrova::http
