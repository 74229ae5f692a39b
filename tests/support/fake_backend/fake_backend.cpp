/*
 * Runs a local HTTPS server that records each request and answers it from a scripted responder, if
 * one is set for its method and path, or else from the routes. The constructor loads the fixtures,
 * registers the routes and reserves a port; `up` then starts the server there, and `down` stops it
 * while recordings, scripts and sessions stay. Server threads and the test share one `State`,
 * whose mutex guards the recorded requests, the scripts and the sessions. A new recording also
 * wakes `wait_for_request`.
 */
#include "fake_backend.hpp"

#include "backend_state.hpp"
#include "kestrova/build_settings.hpp"

namespace kestrova::fake_backend {
namespace {

RecordedRequest record_of(const httplib::Request& request) {
    RecordedRequest recorded{request.method, request.path, {}, {}, request.body};
    for (const auto& [name, value] : request.params) recorded.query.emplace(name, value);
    // Names are stored in lower case, which `RecordedRequest::header` relies on. When a header is
    // repeated, the last value stays.
    for (const auto& [name, value] : request.headers) recorded.headers[lower_ascii(name)] = value;
    return recorded;
}

bool is_rest_path(const std::string& path) { return path.starts_with("/wp-json/"); }

// The order matters: the request is recorded first, so even a refused or unknown one can be found
// by the test. A script then goes before the key check, and the routes come last.
void handle(State& state, const httplib::Request& request, httplib::Response& response) {
    const auto recorded = record_of(request);
    Responder scripted;
    {
        std::lock_guard lock(state.mutex);
        state.requests.push_back(recorded);
        if (auto it = state.scripts.find({request.method, request.path}); it != state.scripts.end()) {
            // The responder is copied so that it can run after the lock is released. A slow one
            // then doesn't hold up other requests, and `forget` can remove the entry meanwhile.
            scripted = it->second;
        }
    }
    state.recorded.notify_all();
    // Called before any answer is made, on the thread that serves the request, so the answer waits
    // until the callback returns.
    if (state.options.on_request) state.options.on_request(recorded);

    if (scripted) {
        scripted(request, response);
        return;
    }
    // Only the WordPress paths are checked here. The CurseForge routes use the same header with a
    // key of their own.
    if (state.options.api_key && is_rest_path(request.path) && recorded.header("x-api-key") != *state.options.api_key) {
        send_error(response, 403, "rest_forbidden_api_key", "A valid API key is required.");
        return;
    }
    if (!state.router.dispatch(request, response)) {
        send_error(response, 404, "rest_no_route", "No route was found matching the URL and request method.");
    }
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
    const auto it = headers.find(lower_ascii(name));
    return it == headers.end() ? std::string() : it->second;
}

std::string RecordedRequest::param(const std::string& name) const {
    const auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
}

// With exceptions turned off the parser returns a discarded value for a malformed body, and this
// turns it into null. An empty body gives null too.
Json RecordedRequest::json() const {
    auto parsed = Json::parse(body, nullptr, false);
    return parsed.is_discarded() ? Json() : parsed;
}

void send_json(httplib::Response& response, int status, const Json& body) {
    response.status = status;
    response.set_content(body.dump(), "application/json; charset=UTF-8");
}

// WordPress repeats the HTTP status inside the body, under `data.status`, so it is written in both
// places.
void send_error(httplib::Response& response, int status, const std::string& code, const std::string& message) {
    send_json(response, status, {{"code", code}, {"message", message}, {"data", {{"status", status}}}});
}

FakeBackend::FakeBackend(Options options, Start start) : m_state(std::make_shared<State>()) {
    // The options have to be in place first: loading the data and registering the CurseForge and
    // client mod routes both read the fixtures folder from them.
    m_state->options = std::move(options);
    m_state->data = BackendData::load(m_state->options.fixtures);
    add_app_routes(*m_state);
    add_auth_routes(*m_state);
    add_catalogue_routes(*m_state);
    add_addon_site_routes(*m_state);
    add_news_routes(*m_state);
    add_curseforge_routes(*m_state);
    add_client_mods_routes(*m_state);
    // The port is claimed even when the server isn't started yet, so `port` and `environment`
    // already give the final number while the backend is down.
    m_state->reserved = std::make_unique<ReservedPort>(m_state->options.port);
    m_state->port = m_state->reserved->port();
    if (start == Start::Up) up();
}

FakeBackend::~FakeBackend() { down(); }

void FakeBackend::up() {
    if (m_state->server) return;
    // The reservation is given up just before the server takes the port. After a `down` there is
    // none left, and the server starts again on the same number.
    if (m_state->reserved) m_state->reserved->release();
    m_state->reserved.reset();
    auto server = std::make_unique<testing::HttpsServer>();
    // A plain pointer is captured on purpose: the state owns the server and the server owns this
    // handler, so a shared pointer would form a cycle and neither would be freed.
    auto handler = [state = m_state.get()](const httplib::Request& request, httplib::Response& response) {
        handle(*state, request, response);
    };
    // Each method gets one pattern for all paths, so the choice of route is left to the state's
    // own router and scripts can be set while the server runs.
    server->server()
        .Get(".*", handler)
        .Post(".*", handler)
        .Put(".*", handler)
        .Patch(".*", handler)
        .Delete(".*", handler)
        .Options(".*", handler);
    server->start(m_state->port);
    // Stored only after the start, so if starting throws, `server` stays null and `up` doesn't
    // take the backend for running.
    m_state->server = std::move(server);
}

void FakeBackend::down() { m_state->server.reset(); }

int FakeBackend::port() const { return m_state->port; }

std::filesystem::path FakeBackend::ca_file() { return testing::TestPki::instance().ca_file(); }

std::map<std::string, std::string> FakeBackend::environment() const {
    // Every service host comes here, so nothing of the program under test reaches the internet.
    std::string routes;
    for (auto host : testing::ScopedRoutes::all_hosts()) {
        if (!routes.empty()) routes += ',';
        // Each entry sends port 443 of one host to this server's port on the loopback address; the
        // entries are separated by commas.
        routes += std::string(host) + ":443:127.0.0.1:" + std::to_string(m_state->port);
    }
    for (const auto& host : curseforge_cdn_hosts()) routes += "," + host + ":443:127.0.0.1:" + std::to_string(m_state->port);
    return {{"KESTROVA_TEST_CA_FILE", ca_file().string()}, {"KESTROVA_TEST_CONNECT_TO", routes}};
}

std::vector<RecordedRequest> FakeBackend::requests() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

std::vector<RecordedRequest> FakeBackend::requests(const std::string& method, const std::string& path) const {
    std::vector<RecordedRequest> matching;
    // The loop runs over the copy made by `requests()`, so moving out of it leaves the recorded
    // list whole.
    for (auto& request : requests()) {
        if (request.method == method && request.path == path) matching.push_back(std::move(request));
    }
    return matching;
}

std::optional<RecordedRequest> FakeBackend::wait_for_request(
    const std::function<bool(const RecordedRequest&)>& match, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_state->mutex);
    std::optional<RecordedRequest> found;
    // The predicate is tried before the first wait, so a request recorded earlier is found at
    // once. It runs with the mutex held, so `match` mustn't call methods of the backend that lock
    // it. On a timeout the result is empty.
    m_state->recorded.wait_for(lock, timeout, [&] {
        const auto it = std::find_if(m_state->requests.begin(), m_state->requests.end(), match);
        if (it != m_state->requests.end()) found = *it;
        return found.has_value();
    });
    return found;
}

void FakeBackend::clear_requests() {
    std::lock_guard lock(m_state->mutex);
    m_state->requests.clear();
}

void FakeBackend::script(const std::string& method, const std::string& path, Responder responder) {
    std::lock_guard lock(m_state->mutex);
    // Replaces an earlier script for the same method and path. It answers every such request until
    // `forget` removes it, after which the routes answer again.
    m_state->scripts[{method, path}] = std::move(responder);
}

void FakeBackend::script(const std::string& method, const std::string& path, int status, const Json& body) {
    script(method, path, [status, body](const httplib::Request&, httplib::Response& response) {
        send_json(response, status, body);
    });
}

void FakeBackend::forget(const std::string& method, const std::string& path) {
    std::lock_guard lock(m_state->mutex);
    m_state->scripts.erase({method, path});
}

bool FakeBackend::complete_session(const std::string& session_id, std::optional<long long> user_id) {
    std::lock_guard lock(m_state->mutex);
    const auto it = m_state->sessions.find(session_id);
    if (it == m_state->sessions.end()) return false;
    // Without a given user the session goes to the first one of the fixtures.
    if (!user_id && !m_state->data.users.empty()) user_id = m_state->data.users.front().value("id", 0LL);
    // The user is checked before anything is written, so a false result leaves the session as it
    // was.
    if (!user_id || !m_state->data.find_user(*user_id)) return false;
    it->second.status = "complete";
    it->second.user_id = user_id;
    return true;
}

bool FakeBackend::end_session(const std::string& session_id, const std::string& status) {
    std::lock_guard lock(m_state->mutex);
    const auto it = m_state->sessions.find(session_id);
    if (it == m_state->sessions.end()) return false;
    it->second.status = status;
    return true;
}

std::vector<std::string> FakeBackend::session_ids() const {
    std::lock_guard lock(m_state->mutex);
    std::vector<std::string> ids;
    for (const auto& [id, session] : m_state->sessions) ids.push_back(id);
    return ids;
}

void FakeBackend::set_heartbeat_accepted(bool accepted) {
    std::lock_guard lock(m_state->mutex);
    m_state->heartbeat_accepted = accepted;
}

Json FakeBackend::user(long long id) const {
    const auto* found = m_state->data.find_user(id);
    return found ? *found : Json();
}

}  // namespace kestrova::fake_backend
