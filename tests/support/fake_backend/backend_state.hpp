#pragma once
// Shared by the route files of the fake backend; not for tests.

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <regex>
#include <utility>

#include "backend_data.hpp"
#include "fake_backend.hpp"
#include "reserved_port.hpp"
#include "support/https_server.hpp"

namespace kestrova::fake_backend {

// Method + path pattern → handler; the first match answers.
class Router {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&, const std::smatch&)>;

    void add(std::string method, const std::string& pattern, Handler handler) {
        m_routes.push_back({std::move(method), std::regex(pattern), std::move(handler)});
    }
    bool dispatch(const httplib::Request& request, httplib::Response& response) const {
        for (const auto& route : m_routes) {
            std::smatch match;
            if (route.method == request.method && std::regex_match(request.path, match, route.pattern)) {
                route.handler(request, response, match);
                return true;
            }
        }
        return false;
    }

  private:
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
    };
    std::vector<Route> m_routes;
};

struct DesktopSession {
    std::string challenge;
    std::string status = "pending";
    std::optional<long long> user_id;
    int polls = 0;
};

struct State {
    Options options;
    BackendData data;

    mutable std::mutex mutex;
    mutable std::condition_variable recorded;
    std::vector<RecordedRequest> requests;
    std::map<std::pair<std::string, std::string>, Responder> scripts;
    std::map<std::string, DesktopSession> sessions;
    bool heartbeat_accepted = true;

    Router router;

    std::unique_ptr<ReservedPort> reserved;
    int port = 0;
    std::unique_ptr<testing::HttpsServer> server;
};

inline std::string lower_ascii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void send_json(httplib::Response& response, int status, const Json& body);
// A WordPress-style REST error: {"code", "message", "data": {"status"}}.
void send_error(httplib::Response& response, int status, const std::string& code, const std::string& message);

// A whole-number query value: `fallback` when absent, -1 when it does not start with a number.
int int_param(const httplib::Request& request, const char* name, int fallback);
// Page `page` of `records`, `per_page` long (each through `shape` when given), with the X-WP-Total and
// X-WP-TotalPages headers, or WordPress's paging error; false after an error.
bool send_page(httplib::Response& response, const std::vector<Json>& records, int page, int per_page,
               const std::function<Json(const Json&)>& shape = {});

// Each area adds its routes; later areas add their own file and a line in FakeBackend.
void add_app_routes(State& state);
void add_auth_routes(State& state);
void add_catalogue_routes(State& state);
void add_addon_site_routes(State& state);
void add_news_routes(State& state);
void add_curseforge_routes(State& state);
void add_client_mods_routes(State& state);

// CurseForge's file CDN hosts, routed here besides the build's service hosts.
std::vector<std::string> curseforge_cdn_hosts();

}  // namespace kestrova::fake_backend
