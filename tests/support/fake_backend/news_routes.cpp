// The site's news: posts with featured media and paging headers, categories, the application
// changelog, and the articles' own HTML pages (read for their og:image picture).
//   news/posts.json, news/categories.json, news/changelog.json   WordPress records
//   news/articles/<slug>.html                                  served at /news/<slug>/
#include "backend_state.hpp"

namespace kestrova::fake_backend {
namespace {

namespace fs = std::filesystem;

// Answers the site's news requests from fixture data read once, when add_news_routes runs. The
// route handlers share that data through one pointer to const, so a request works on copies and
// cannot change what the next one sees. The listing routes select and, except for categories, sort
// their records, then hand the whole list to send_news_page, which cuts out the requested page and
// shapes its records. Article pages bypass paging and return the stored HTML.
struct NewsData {
    Json posts = Json::array();
    Json categories = Json::array();
    Json changelog = Json::array();
    std::map<std::string, std::string> articles;
};

// A missing folder or file leaves its part empty, so the routes still answer, with empty listings
// or a 404 for an article.
NewsData load_news(const fs::path& fixtures) {
    NewsData data;
    const auto folder = fixtures / "news";
    if (fixtures.empty() || !fs::is_directory(folder)) return data;
    if (fs::exists(folder / "posts.json")) data.posts = read_fixture_json(folder / "posts.json");
    if (fs::exists(folder / "categories.json")) data.categories = read_fixture_json(folder / "categories.json");
    if (fs::exists(folder / "changelog.json")) data.changelog = read_fixture_json(folder / "changelog.json");
    if (fs::is_directory(folder / "articles")) {
        for (const auto& entry : fs::directory_iterator(folder / "articles")) {
            if (entry.path().extension() == ".html") {
                // The key is the file name without ".html", which the article route looks up as
                // the slug: "big-update.html" answers /news/big-update/.
                data.articles[entry.path().stem().string()] = read_fixture_text(entry.path());
            }
        }
    }
    return data;
}

// A positive integer query value; the fallback when absent, nothing when malformed.
std::optional<int> positive_param(const httplib::Request& request, const char* name, int fallback) {
    if (!request.has_param(name)) return fallback;
    const auto text = request.get_param_value(name);
    // Six digits at most keep the value within 999999, so std::stoi below can neither overflow nor
    // meet a non-digit.
    if (text.empty() || text.size() > 6 || !std::all_of(text.begin(), text.end(), ::isdigit)) return std::nullopt;
    const int value = std::stoi(text);
    return value > 0 ? std::optional(value) : std::nullopt;
}

// Reads comma-separated ids and skips empty or non-numeric parts: "3,,x,7" gives 3 and 7.
std::vector<long long> id_list(const std::string& text) {
    std::vector<long long> ids;
    std::size_t start = 0;
    while (start < text.size()) {
        // Without a further comma, find returns npos and min turns it into the text's end; start
        // then moves past the end and the loop stops.
        const auto end = std::min(text.find(',', start), text.size());
        const auto part = text.substr(start, end - start);
        if (!part.empty() && std::all_of(part.begin(), part.end(), ::isdigit)) ids.push_back(std::stoll(part));
        start = end + 1;
    }
    return ids;
}

// An empty id list matches nothing, so a request without exclusions keeps every post.
bool in_any(const Json& record, const std::vector<long long>& ids) {
    for (const auto& have : record.value("categories", Json::array())) {
        if (have.is_number_integer() && std::find(ids.begin(), ids.end(), have.get<long long>()) != ids.end()) {
            return true;
        }
    }
    return false;
}

// WordPress's `_embed` and `_fields`: embedded records only when asked, top-level fields as listed.
Json shaped(Json record, const httplib::Request& request) {
    // The record is a by-value copy, so erasing here leaves the shared fixture intact. It happens
    // before the field selection, so listing "_embedded" in `_fields` has no effect without
    // `_embed`.
    if (!request.has_param("_embed")) record.erase("_embedded");
    if (!request.has_param("_fields")) return record;
    Json kept = Json::object();
    const auto fields = request.get_param_value("_fields");
    std::size_t start = 0;
    while (start < fields.size()) {
        const auto end = std::min(fields.find(',', start), fields.size());
        const auto field = fields.substr(start, end - start);
        // Names the record lacks are skipped rather than answered as null.
        if (record.contains(field)) kept[field] = record[field];
        start = end + 1;
    }
    return kept;
}

// One page of `records`, each shaped as the request asks; a malformed paging value is an invalid one.
void send_news_page(const std::vector<Json>& records, const httplib::Request& request, httplib::Response& response) {
    // A malformed value becomes 0, which send_page refuses with a 400 because pages and page sizes
    // start at 1.
    send_page(response, records, positive_param(request, "page", 1).value_or(0),
              positive_param(request, "per_page", 10).value_or(0),
              [&request](const Json& record) { return shaped(record, request); });
}

// Newest first, as WordPress orders by date unless asked otherwise.
std::vector<Json> by_date(const Json& records, const httplib::Request& request) {
    std::vector<Json> sorted(records.begin(), records.end());
    const bool ascending = request.get_param_value("order") == "asc";
    // Dates compare as text, which is chronological for ISO 8601 values of one format. Equal dates
    // keep their fixture order, so records do not move between pages from one request to the next.
    // A record without a date sorts as the oldest.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Json& a, const Json& b) {
        const auto da = a.value("date", std::string());
        const auto db = b.value("date", std::string());
        return ascending ? da < db : da > db;
    });
    return sorted;
}

}  // namespace

void add_news_routes(State& state) {
    auto news = std::make_shared<const NewsData>(load_news(state.options.fixtures));

    state.router.add("GET", R"(/wp-json/wp/v2/posts/?)", [news](const auto& request, auto& response, const auto&) {
        const auto excluded = id_list(request.get_param_value("categories_exclude"));
        const auto status = request.has_param("status") ? request.get_param_value("status") : "publish";
        if (status != "publish") {
            send_error(response, 400, "rest_invalid_param", "Invalid parameter(s): status");
            return;
        }
        std::vector<Json> kept;
        // Excluded posts are dropped before paging, so the totals in the headers count only the
        // posts that remain. Moving is fine because by_date returned its own copies.
        for (auto& post : by_date(news->posts, request)) {
            if (!in_any(post, excluded)) kept.push_back(std::move(post));
        }
        send_news_page(kept, request, response);
    });

    state.router.add("GET", R"(/wp-json/wp/v2/categories/?)", [news](const auto& request, auto& response, const auto&) {
        const auto slug = request.get_param_value("slug");
        std::vector<Json> kept;
        for (const auto& category : news->categories) {
            // Without a slug all categories are listed in fixture order; an unknown slug gives an
            // empty page, not an error.
            if (slug.empty() || category.value("slug", std::string()) == slug) kept.push_back(category);
        }
        send_news_page(kept, request, response);
    });

    state.router.add("GET", R"(/wp-json/wp/v2/changelog/?)", [news](const auto& request, auto& response, const auto&) {
        send_news_page(by_date(news->changelog, request), request, response);
    });

    state.router.add("GET", R"(/news/([a-z0-9-]+)/?)", [news](const auto&, auto& response, const auto& match) {
        const auto found = news->articles.find(match[1].str());
        if (found == news->articles.end()) {
            response.status = 404;
            response.set_content("<!DOCTYPE html><title>Page not found</title>", "text/html; charset=UTF-8");
            return;
        }
        response.set_content(found->second, "text/html; charset=UTF-8");
    });
}

}  // namespace kestrova::fake_backend
