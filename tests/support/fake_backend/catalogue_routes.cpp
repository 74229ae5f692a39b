// The addon catalogue of each expansion (WordPress post listings with paging headers) and the
// addon archives the records point at.
#include <thread>

#include "backend_state.hpp"

namespace kestrova::fake_backend {
namespace {

std::string title_of(const Json& record) {
    const auto it = record.find("title");
    if (it == record.end()) return {};
    if (it->is_object()) return it->value("rendered", std::string());
    return it->is_string() ? it->get<std::string>() : std::string();
}

// The count may be stored as a number or as text. `strtod` reads only the leading digits of a
// text, so "1200+" gives 1200 and text that starts with no number gives 0. A record without the
// field counts as 0 too, which puts it last in a descending sort.
double installs_of(const Json& record) {
    const auto fields = record.value("custom_fields", Json::object());
    const auto it = fields.find("installs");
    if (it == fields.end()) return 0;
    if (it->is_number()) return it->get<double>();
    return it->is_string() ? std::strtod(it->get<std::string>().c_str(), nullptr) : 0;
}

constexpr std::size_t kArchivePiece = 16 * 1024;

// An archive at once, or trickled out in pieces (with or without its length) so a download's
// progress can be watched.
void serve_archive(const Options& options, const std::string& bytes, httplib::Response& response) {
    if (options.archive_bytes_per_second == 0 && !options.archive_without_length) {
        response.set_content(bytes, "application/zip");
        return;
    }
    // The content providers run after this function has returned, so they can't refer to `bytes`.
    // The shared pointer keeps one copy alive for as long as a provider holds it.
    auto body = std::make_shared<const std::string>(bytes);
    const auto rate = options.archive_bytes_per_second;
    auto send_piece = [body, rate](std::size_t offset, httplib::DataSink& sink) {
        const auto size = std::min(kArchivePiece, body->size() - offset);
        // The pause comes before each piece and is the time that piece takes at the wanted rate:
        // 16384 bytes at 65536 bytes per second give 250000 microseconds. A rate of 0 skips the
        // line and with it the division by zero.
        if (rate > 0) std::this_thread::sleep_for(std::chrono::microseconds(size * 1'000'000 / rate));
        return sink.write(body->data() + offset, size);
    };
    if (options.archive_without_length) {
        response.set_chunked_content_provider("application/zip", [body, send_piece](std::size_t offset, httplib::DataSink& sink) {
            // Without a length the server can't tell where the body ends, so the provider has to
            // say so through `done()`. This check also keeps the subtraction in `send_piece` from
            // wrapping round once the offset is at the end.
            if (offset >= body->size()) {
                sink.done();
                return true;
            }
            return send_piece(offset, sink);
        });
        return;
    }
    response.set_content_provider(body->size(), "application/zip",
                                  [send_piece](std::size_t offset, std::size_t, httplib::DataSink& sink) { return send_piece(offset, sink); });
}

// True when the record has at least one of the comma-separated ids in `wanted`; an empty `wanted`
// lets every record pass.
bool in_categories(const Json& record, const std::string& wanted) {
    if (wanted.empty()) return true;
    const auto ids = record.value("addon_category", Json::array());
    std::size_t start = 0;
    // `end` is clamped to the length of the text, so the last id needs no comma after it. With
    // "12,7" the passes read "12" from 0 and "7" from 3, then `start` becomes 5, beyond the size
    // of 4, and the loop ends.
    while (start <= wanted.size()) {
        const auto end = std::min(wanted.find(',', start), wanted.size());
        const auto id = wanted.substr(start, end - start);
        for (const auto& have : ids) {
            // Ids are compared as text because the record may hold them as numbers or strings. A
            // wanted "07" therefore doesn't match the number 7.
            if ((have.is_number() && std::to_string(have.get<long long>()) == id) || (have.is_string() && have == id)) {
                return true;
            }
        }
        start = end + 1;
    }
    return false;
}

void list_addons(const State& state, const std::string& type, const httplib::Request& request,
                 httplib::Response& response) {
    const auto found = state.data.catalogue.find(type);
    if (found == state.data.catalogue.end()) {
        send_error(response, 404, "rest_no_route", "No route was found matching the URL and request method.");
        return;
    }
    const auto search = lower_ascii(request.get_param_value("search"));
    const auto categories = request.get_param_value("addon_category");
    std::vector<Json> matching;
    for (const auto& record : found->second) {
        // An empty search text is found at position 0 of every title, so a request without
        // `search` keeps all titles, the empty ones included.
        if (lower_ascii(title_of(record)).find(search) != std::string::npos && in_categories(record, categories)) {
            matching.push_back(record);
        }
    }

    const auto orderby = request.has_param("orderby") ? request.get_param_value("orderby") : "date";
    const bool ascending = request.get_param_value("order") == "asc";
    // The sort is stable, so records with equal keys keep their fixture order and paging gives the
    // same split on each request. Any `order` other than "asc" sorts descending.
    std::stable_sort(matching.begin(), matching.end(), [&](const Json& a, const Json& b) {
        if (orderby == "installs") return ascending ? installs_of(a) < installs_of(b) : installs_of(a) > installs_of(b);
        const auto key = [&](const Json& r) {
            // For other orders the parameter itself names the record field to compare, as text. A
            // record without that field gets an empty key, so it comes first ascending and last
            // descending.
            return orderby == "title" ? lower_ascii(title_of(r)) : r.value(orderby, std::string());
        };
        return ascending ? key(a) < key(b) : key(a) > key(b);
    });

    send_page(response, matching, int_param(request, "page", 1), int_param(request, "per_page", 10));
}

}  // namespace

void add_catalogue_routes(State& state) {
    state.router.add("GET", R"(/wp-json/wp/v2/([a-z]+-addons))", [&state](const auto& request, auto& response, const auto& match) {
        list_addons(state, match[1].str(), request, response);
    });

    state.router.add("GET", R"(/wp-json/wp/v2/([a-z]+-addons)/(\d+))", [&state](const auto&, auto& response, const auto& match) {
        const auto found = state.data.catalogue.find(match[1].str());
        if (found != state.data.catalogue.end()) {
            const auto id = std::stoll(match[2].str());
            for (const auto& record : found->second) {
                // A record without an id reads as -1, which the digits-only pattern can't produce,
                // so it is never matched.
                if (record.value("id", -1LL) == id) {
                    send_json(response, 200, record);
                    return;
                }
            }
        }
        send_error(response, 404, "rest_post_invalid_id", "Invalid post ID.");
    });

    // The name is one path segment and serves only as a key into the archives held in memory; no
    // file is opened for the request.
    state.router.add("GET", R"(/wp-content/uploads/addons/([^/]+\.zip))", [&state](const auto&, auto& response, const auto& match) {
        const auto found = state.data.archives.find(match[1].str());
        if (found == state.data.archives.end()) {
            response.status = 404;
            return;
        }
        serve_archive(state.options, found->second, response);
    });
}

}  // namespace kestrova::fake_backend
