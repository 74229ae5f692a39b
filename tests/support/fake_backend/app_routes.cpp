// The REST index (the connection monitor's health check) and the heartbeat.
#include "backend_state.hpp"

namespace kestrova::fake_backend {

void add_app_routes(State& state) {
    // The pattern must match the whole path; "/?" lets it end with or without a slash.
    state.router.add("GET", "/wp-json/wp/v2/?", [](const auto&, auto& response, const auto&) {
        send_json(response, 200, {{"namespace", "wp/v2"}, {"routes", Json::object()}});
    });

    state.router.add("POST", "/wp-json/wp/v2/app/heartbeat", [&state](const auto& request, auto& response, const auto&) {
        const auto body = Json::parse(request.body, nullptr, false);
        // The object test goes first: a body that does not parse is no object, so the member
        // lookups are not reached.
        if (!body.is_object() || !body.contains("uuid") || !body["uuid"].is_string() || body["uuid"] == "") {
            send_error(response, 400, "rest_invalid_param", "Invalid parameter(s): uuid");
            return;
        }
        std::lock_guard lock(state.mutex);
        // A heartbeat that is not accepted still gets 200; only "success" turns false.
        send_json(response, 200, {{"success", state.heartbeat_accepted}});
    });
}

}  // namespace kestrova::fake_backend
