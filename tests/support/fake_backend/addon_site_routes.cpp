// What the addon pages ask besides the catalogue listing: categories, the nested search, game
// servers with their linked addons, public author profiles, reports and the download and
// uninstall counters. Records come from addon_site.json and users.json of the fixture folder.
#include "backend_state.hpp"

namespace kestrova::fake_backend {
namespace {

constexpr const char* kArchivePath = "/wp-content/uploads/addons/";

// With no fixture folder or no addon_site.json the result is an empty object, so the lookups of
// "categories" and "servers" below fall back to empty arrays. A file that exists but does not
// parse still throws from read_fixture_json.
Json load_addon_site(const std::filesystem::path& fixtures) {
    const auto file = fixtures / "addon_site.json";
    if (fixtures.empty() || !std::filesystem::exists(file)) return Json::object();
    return read_fixture_json(file);
}

// Takes both forms a text field can have: {"rendered": "..."} or a plain string. Null, numbers and
// arrays become an empty string, which is why callers can pass a null default for a missing field.
std::string text_of(const Json& value) {
    if (value.is_object()) return value.value("rendered", std::string());
    return value.is_string() ? value.get<std::string>() : std::string();
}

// Title, content, summary and categories, lower-cased: what the site's nested search looks through.
std::string searchable(const Json& record) {
    // The spaces between the parts keep the last word of one field from running into the first
    // word of the next.
    std::string text = text_of(record.value("title", Json())) + ' ' + text_of(record.value("content", Json()));
    text += ' ' + text_of(record.value("custom_fields", Json::object()).value("summary", Json()));
    for (const auto& name : record.value("addon_categories", Json::array())) text += ' ' + text_of(name);
    return lower_ascii(text);
}

bool has_category(const Json& record, const std::string& wanted_ids) {
    if (wanted_ids.empty()) return true;
    for (const auto& id : record.value("addon_category", Json::array())) {
        // Ids may be stored as numbers or as strings; both are compared as text.
        const auto text = id.is_number() ? std::to_string(id.get<long long>()) : text_of(id);
        // Commas on both sides make this a match of whole ids: with "112,5" wanted, ",112,5,"
        // contains ",5," but not ",12,", so id 12 is not taken for 112.
        if (("," + wanted_ids + ",").find("," + text + ",") != std::string::npos) return true;
    }
    return false;
}

// One page of `records` with the WordPress paging headers; false (and a 400) for a bad page.
void search_nested(const State& state, const httplib::Request& request, httplib::Response& response) {
    const auto post_type = request.get_param_value("post_type");
    // "addon-wotlk" loses its six-character prefix and becomes the catalogue key "wotlk-addons". A
    // value without the prefix ends in the same 400 as an unknown type.
    const auto found = post_type.starts_with("addon-") ? state.data.catalogue.find(post_type.substr(6) + "-addons")
                                                       : state.data.catalogue.end();
    if (found == state.data.catalogue.end()) {
        send_error(response, 400, "rest_invalid_param", "Invalid parameter(s): post_type");
        return;
    }
    const auto search = lower_ascii(request.get_param_value("search"));
    const auto categories = request.get_param_value("categories");
    std::vector<Json> matching;
    for (const auto& record : found->second) {
        // An empty search text is found at position 0 of every record, and empty categories accept
        // every record, so a parameter left out does not filter.
        if (searchable(record).find(search) != std::string::npos && has_category(record, categories)) {
            matching.push_back(record);
        }
    }
    // Paging comes after filtering, so the totals in the headers count the matches and not the
    // whole catalogue. The result can be ignored because send_page answers a bad page itself.
    send_page(response, matching, int_param(request, "page", 1), int_param(request, "per_page", 30));
}

// The form of admin-ajax.php: `action`, `addon_id`, `post_type`. WordPress answers "0" with 400
// for an action nobody handles.
void count_addon(const std::shared_ptr<std::map<std::string, long long>>& counts, State& state,
                 const httplib::Request& request, httplib::Response& response) {
    httplib::Params form;
    httplib::detail::parse_query_text(request.body, form);
    // A field missing from the form reads as an empty string, which the check below refuses.
    const auto value = [&](const std::string& name) {
        const auto it = form.find(name);
        return it == form.end() ? std::string() : it->second;
    };
    const auto action = value("action");
    const auto id = value("addon_id");
    const bool known = action == "increment_addon_download" || action == "increment_addon_uninstall";
    // The empty test is needed beside the digit test, because find_first_not_of finds nothing
    // wrong in an empty string. The id is not looked up in the catalogue, so an id without a
    // record is counted too.
    if (!known || id.empty() || id.find_first_not_of("0123456789") != std::string::npos) {
        response.status = 400;
        response.set_content("0", "text/html; charset=UTF-8");
        return;
    }
    long long count = 0;
    {
        // Incrementing and reading under one lock gives each of two simultaneous requests its own
        // number. A new key starts at zero, so the first answer is 1. Keys such as
        // "increment_addon_download|42" keep downloads and uninstalls of one addon apart.
        std::lock_guard lock(state.mutex);
        count = ++(*counts)[action + "|" + id];
    }
    send_json(response, 200, {{"success", true}, {"data", {{"count", count}}}});
}

}  // namespace

void add_addon_site_routes(State& state) {
    // Read once at registration. The handlers outlive this function inside the router, so they
    // share ownership of the data through their captured copies of the pointer.
    auto site = std::make_shared<Json>(load_addon_site(state.options.fixtures));

    state.router.add("GET", R"(/wp-json/wp/v2/([a-z]+)-addon-categories)", [site](const auto&, auto& response, const auto& match) {
        // The captured word picks the list: "wotlk-addon-categories" reads "wotlk" under
        // "categories". A word without a list gets an empty array with 200, not an error.
        send_json(response, 200, site->value("categories", Json::object()).value(match[1].str(), Json::array()));
    });

    state.router.add("GET", R"(/wp-json/wp/v2/addons/search-nested)", [&state](const auto& request, auto& response, const auto&) {
        search_nested(state, request, response);
    });

    state.router.add("GET", R"(/wp-json/wp/v2/server)", [site](const auto& request, auto& response, const auto&) {
        const auto servers = site->value("servers", Json::array());
        send_page(response, std::vector<Json>(servers.begin(), servers.end()), int_param(request, "page", 1),
                  int_param(request, "per_page", 10));
    });

    state.router.add("GET", R"(/wp-json/wp/v2/public-user-info/(\d+))", [&state](const auto&, auto& response, const auto& match) {
        // The pattern lets only digits through, so stoll is not given other text.
        const auto* user = state.data.find_user(std::stoll(match[1].str()));
        if (!user) {
            send_error(response, 404, "rest_user_invalid_id", "Invalid user ID.");
            return;
        }
        // The fields are picked one by one, so the token and the rest of the record stay out of
        // this answer, which needs no sign-in.
        send_json(response, 200,
                  {{"id", user->value("id", 0LL)}, {"display_name", user->value("display_name", std::string())},
                   {"avatar_url", user->value("avatar_url", std::string())}});
    });

    state.router.add("POST", R"(/wp-json/wp/v2/addon-reports)", [&state](const auto& request, auto& response, const auto&) {
        const auto authorization = request.get_header_value("Authorization");
        const bool signed_in = std::any_of(state.data.users.begin(), state.data.users.end(), [&](const Json& user) {
            const auto token = user.value("token", std::string());
            // Without the empty test, a bare "Bearer " header would match a user whose record has
            // no token.
            return !token.empty() && authorization == "Bearer " + token;
        });
        if (!signed_in) {
            send_error(response, 401, "rest_not_logged_in", "You are not currently logged in.");
            return;
        }
        const auto body = Json::parse(request.body, nullptr, false);
        // Parsing without exceptions gives a discarded value for bad JSON, which is not an object.
        // That test must come first, since value() throws on anything but an object.
        if (!body.is_object() || text_of(body.value("title", Json())).empty() ||
            text_of(body.value("content", Json())).empty() || !body.value("meta", Json()).is_object()) {
            send_error(response, 400, "rest_invalid_param", "Invalid parameter(s): title, content, meta");
            return;
        }
        // The report is not stored, and the id is the same for each one. Reading body["title"]
        // relies on the check above having found it.
        send_json(response, 201, {{"id", 9001}, {"status", "pending"}, {"title", body["title"]}});
    });

    // The counters live as long as the handler that captures them and start empty at each
    // registration. They are guarded by the mutex of the state.
    auto counts = std::make_shared<std::map<std::string, long long>>();
    state.router.add("POST", R"(/wp-admin/admin-ajax\.php)", [&state, counts](const auto& request, auto& response, const auto&) {
        count_addon(counts, state, request, response);
    });
}

// Changes the first record with this id in place and returns false when the type or the id is
// unknown. Here post_type is the catalogue key itself, such as "wotlk-addons", not the
// "addon-wotlk" form the search takes.
bool FakeBackend::publish_addon_release(const std::string& post_type, long long id, const std::string& version,
                                        const std::string& archive_name) {
    std::lock_guard lock(m_state->mutex);
    const auto found = m_state->data.catalogue.find(post_type);
    if (found == m_state->data.catalogue.end()) return false;
    for (auto& record : found->second) {
        if (record.value("id", -1LL) != id) continue;
        auto& fields = record["custom_fields"];
        fields["version"] = version;
        // Only the link changes; the archive's bytes are not added here.
        fields["file"] = site_base() + kArchivePath + archive_name;
        return true;
    }
    return false;
}

bool FakeBackend::add_catalogue_addon(const std::string& post_type, long long id, const std::string& title,
                                      const std::vector<std::string>& folders, const std::string& archive_name) {
    std::lock_guard lock(m_state->mutex);
    const auto found = m_state->data.catalogue.find(post_type);
    // The type needs at least one record already, because the new one is made from it.
    if (found == m_state->data.catalogue.end() || found->second.empty()) return false;
    // Starting from a copy of the first record keeps the fields that are not set below, such as
    // its categories and content, in the form the fixtures use.
    Json record = found->second.front();
    record["id"] = id;
    record["title"] = {{"rendered", title}};
    Json folder_list = Json::array();
    // Each entry is a pair of folder name and flag, with "1" for the first folder: {"Foo",
    // "Foo_Options"} gives [["Foo","1"],["Foo_Options","0"]]. No folders leave an empty array
    // rather than null.
    for (std::size_t i = 0; i < folders.size(); ++i) folder_list.push_back({folders[i], i == 0 ? "1" : "0"});
    auto& fields = record["custom_fields"];
    fields["folder_list"] = folder_list;
    fields["title_toc"] = title;
    fields["file"] = site_base() + kArchivePath + archive_name;
    // The move comes last because `fields` refers into `record`.
    found->second.push_back(std::move(record));
    return true;
}

void FakeBackend::serve_corrupt_archive(const std::string& archive_name) {
    // The content type says ZIP while the body is plain text, so the fault lies in the archive's
    // bytes and not in the request.
    script("GET", kArchivePath + archive_name, [](const httplib::Request&, httplib::Response& response) {
        response.set_content("this is not a ZIP archive", "application/zip");
    });
}

}  // namespace kestrova::fake_backend
