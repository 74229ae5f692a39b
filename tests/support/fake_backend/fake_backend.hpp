#pragma once
// The service's backend as a local fake: an HTTPS server under the real site host name (reached
// through the test build's CA and connect-to hooks), answering from fixture files, recording every
// request, and scriptable by tests.

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrova::fake_backend {

using Json = nlohmann::json;

// One request as the fake received it (header names lower-cased).
struct RecordedRequest {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> query;
    std::map<std::string, std::string> headers;
    std::string body;

    std::string header(const std::string& name) const;
    std::string param(const std::string& name) const;
    // The body parsed as JSON; null when it is not JSON.
    Json json() const;
};

// A scripted answer: writes the response for a request the fixture routes would otherwise answer.
using Responder = std::function<void(const httplib::Request&, httplib::Response&)>;

struct Options {
    // Fixture folder (users.json, catalogue/, addons/); empty: no fixture records.
    std::filesystem::path fixtures;
    // 0 takes a free loopback port.
    int port = 0;
    // When set, backend routes refuse requests without this "x-api-key" header value.
    std::optional<std::string> api_key;
    // When set, CurseForge API requests without this "x-api-key" header value get 403.
    std::optional<std::string> curseforge_api_key;
    // Called for every request as it arrives (the stand-alone server logs them).
    std::function<void(const RecordedRequest&)> on_request;
    // Addon archives (/wp-content/uploads/addons/) trickle out at about this many bytes per
    // second; 0 sends them at once.
    std::size_t archive_bytes_per_second = 0;
    // Addon archives are sent in chunks without a Content-Length.
    bool archive_without_length = false;
};

struct State;

// The site's base address as the program uses it: https://<site host>, no trailing "/".
std::string site_base();

class FakeBackend {
  public:
    enum class Start { Up, Down };

    explicit FakeBackend(Options options = {}, Start start = Start::Up);
    ~FakeBackend();
    FakeBackend(const FakeBackend&) = delete;
    FakeBackend& operator=(const FakeBackend&) = delete;

    // Goes down and comes back on the same port while the program under test runs.
    void up();
    void down();
    int port() const;

    // The test-build environment that sends the site host (and every service host) here.
    std::map<std::string, std::string> environment() const;
    static std::filesystem::path ca_file();

    // Every request so far, oldest first; with a path, only those to it (query not included).
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string& method, const std::string& path) const;
    // Waits until a request matches; answers it, or nothing after the time-out.
    std::optional<RecordedRequest> wait_for_request(const std::function<bool(const RecordedRequest&)>& match,
                                                    std::chrono::milliseconds timeout) const;
    void clear_requests();

    // Answers `method` + `path` (exact, query not included) with the responder instead of the
    // fixture routes until forget() or another script for it.
    void script(const std::string& method, const std::string& path, Responder responder);
    void script(const std::string& method, const std::string& path, int status, const Json& body);
    void forget(const std::string& method, const std::string& path);

    // Desktop sign-in, as the website does once the user has confirmed in the browser.
    // `user_id` names a fixture user; without it, the first one. False for an unknown session.
    bool complete_session(const std::string& session_id, std::optional<long long> user_id = std::nullopt);
    // "cancelled" or "expired" at the next poll.
    bool end_session(const std::string& session_id, const std::string& status);
    std::vector<std::string> session_ids() const;

    // Whether heartbeats are answered with success true (the default).
    void set_heartbeat_accepted(bool accepted);

    // Catalogue changes while the program runs: the addon `id` of `post_type` now offers `version`
    // in the archive `archive_name` (any served name, e.g. a fixture folder's); false for an
    // unknown addon. Call it while the program is not listing the catalogue.
    bool publish_addon_release(const std::string& post_type, long long id, const std::string& version,
                               const std::string& archive_name);
    // A further catalogue addon `id` of `post_type`, a copy of the first one with this title, these
    // folders (the first is the main one) and the served archive `archive_name`; false when the
    // post type has no addon to copy. Call it before the program lists the catalogue.
    bool add_catalogue_addon(const std::string& post_type, long long id, const std::string& title,
                             const std::vector<std::string>& folders, const std::string& archive_name);
    // The archive `archive_name` answers bytes that are no ZIP archive until forget().
    void serve_corrupt_archive(const std::string& archive_name);

    // The fixture user with this id (token included), or null.
    Json user(long long id) const;

  private:
    std::shared_ptr<State> m_state;
};

}  // namespace kestrova::fake_backend
