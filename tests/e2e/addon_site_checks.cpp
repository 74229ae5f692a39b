// The fake backend's addon-site answers (categories, nested search, servers, authors, reports,
// counters) and its run-time catalogue changes, as the addon pages rely on them.
#include <gtest/gtest.h>

#include "backend_helpers.hpp"

namespace kestrova::e2e {
namespace {

using fake_backend::FakeBackend;
using fake_backend::Json;

// Names the site in the Host header although the connection goes to the fake backend. Headers can
// hold a key twice, so a Host already in `more` would stay beside this one.
httplib::Headers site_headers(httplib::Headers more = {}) {
    more.emplace("Host", std::string(build::kSiteHost));
    return more;
}

httplib::Result post(const FakeBackend& backend, const std::string& path, const std::string& body,
                     const std::string& type, httplib::Headers headers = {}) {
    return with_client(backend, [&](httplib::SSLClient& client) {
        // Moves `headers` out, so the lambda is good for a single call.
        return client.Post(path, site_headers(std::move(headers)), body, type.c_str());
    });
}

// Keeps the order of the answer, so comparing the result checks the sorting as well. A body that
// is not JSON, or a record without an id, throws and fails the test.
std::vector<long long> ids_of(const std::string& body) {
    std::vector<long long> ids;
    for (const auto& record : Json::parse(body)) ids.push_back(record.at("id").get<long long>());
    return ids;
}

class AddonSiteRoutes : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so counters, releases and scripted
    // answers do not carry over from one test to the next.
    FakeBackend backend{backend_options()};
};

TEST_F(AddonSiteRoutes, ListingsAnswerWithTheirFiltersAndPages) {
    const struct {
        const char* path;
        int status;
        std::vector<long long> ids;
        // An empty string expects no X-WP-TotalPages header, since get_header_value gives "" for a
        // missing one.
        const char* total_pages;
    } cases[] = {
        {"/wp-json/wp/v2/wotlk-addon-categories", 200, {3, 5, 7, 9}, ""},
        {"/wp-json/wp/v2/tbc-addon-categories", 200, {}, ""},
        {"/wp-json/wp/v2/addons/search-nested?search=Timers&per_page=30&page=1&post_type=addon-wotlk", 200, {104}, "1"},
        // Content and categories count, not only the title.
        {"/wp-json/wp/v2/addons/search-nested?search=bank&post_type=addon-wotlk", 200, {103}, "1"},
        {"/wp-json/wp/v2/addons/search-nested?search=&post_type=addon-wotlk&categories=7,3", 200, {101, 102, 104}, "1"},
        {"/wp-json/wp/v2/addons/search-nested?search=raid&post_type=addon-wotlk&per_page=1&page=2", 200, {104}, "2"},
        {"/wp-json/wp/v2/addons/search-nested?search=raid&post_type=addon-cata", 400, {}, ""},
        {"/wp-json/wp/v2/addons/search-nested?search=raid", 400, {}, ""},
        {"/wp-json/wp/v2/server?_embed=wp:featuredmedia&per_page=20&page=1", 200, {501, 502}, "1"},
        {"/wp-json/wp/v2/server?_embed=wp:featuredmedia&per_page=1&page=2", 200, {502}, "2"},
        {"/wp-json/wp/v2/server?per_page=20&page=2", 400, {}, ""},
    };
    // The paging rows follow from the number of matches. "raid" matches two addons, so per_page=1
    // gives two pages, and page 2 holds just 104. The two servers fit on one page of 20, so asking
    // for page 2 there is refused with 400.
    for (const auto& c : cases) {
        const auto answer = site_get(backend, c.path);
        ASSERT_TRUE(answer) << c.path;
        EXPECT_EQ(answer->status, c.status) << c.path;
        // For refused requests only the status counts; the ids and page total in those rows are
        // not compared.
        if (c.status != 200) continue;
        EXPECT_EQ(ids_of(answer->body), c.ids) << c.path;
        EXPECT_EQ(answer->get_header_value("X-WP-TotalPages"), c.total_pages) << c.path;
    }
}

TEST_F(AddonSiteRoutes, PublicProfilesLeaveTheTokenOut) {
    const auto answer = site_get(backend, "/wp-json/wp/v2/public-user-info/42");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    const auto body = Json::parse(answer->body);
    EXPECT_EQ(body["display_name"], "Aria Vale");
    // Searches the raw text instead of one parsed field, so a token under any key or nesting level
    // would be found.
    EXPECT_EQ(answer->body.find("fake-token"), std::string::npos) << answer->body;
    EXPECT_EQ(site_get(backend, "/wp-json/wp/v2/public-user-info/7")->status, 404);
}

TEST_F(AddonSiteRoutes, ReportsNeedASignedInUserAndAFullBody) {
    const std::string report =
        R"({"title": "Report for Addon: Raid Timers", "content": "Timers are off.", "meta": {"addon_id": 104}})";
    // The first three rows send the same full report and differ in the sign-in; the last two keep
    // the valid sign-in and spoil the body. Each refusal therefore has one cause.
    const struct {
        const char* authorization;
        std::string body;
        int status;
    } cases[] = {
        {"Bearer fake-token-aria-42", report, 201},
        {"", report, 401},
        {"Bearer someone-else", report, 401},
        {"Bearer fake-token-aria-42", R"({"title": "x", "content": "", "meta": {}})", 400},
        {"Bearer fake-token-aria-42", "not json", 400},
    };
    for (const auto& c : cases) {
        httplib::Headers headers;
        // An empty string stands for a request with no Authorization header at all, not for one
        // with an empty value.
        if (*c.authorization) headers.emplace("Authorization", c.authorization);
        const auto answer = post(backend, "/wp-json/wp/v2/addon-reports", c.body, "application/json", headers);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status) << c.authorization << " " << c.body;
    }
}

TEST_F(AddonSiteRoutes, CountersCountPerActionAndAddonAndRefuseOtherForms) {
    const auto count = [&](const std::string& form) {
        const auto answer = post(backend, "/wp-admin/admin-ajax.php", form, "application/x-www-form-urlencoded");
        // Folds the outcome into one number: a count when accepted, the negated status when
        // refused (400 becomes -400), and -1 when no answer came.
        if (!answer || answer->status != 200) return answer ? -answer->status : -1;
        return Json::parse(answer->body)["data"]["count"].get<int>();
    };
    // The repeated download of 101 goes from 1 to 2, while its uninstall and the download of 102
    // both start at 1: action and addon together pick the counter.
    EXPECT_EQ(count("action=increment_addon_download&addon_id=101&post_type=wotlk-addons"), 1);
    EXPECT_EQ(count("action=increment_addon_download&addon_id=101&post_type=wotlk-addons"), 2);
    EXPECT_EQ(count("action=increment_addon_uninstall&addon_id=101&post_type=wotlk-addons"), 1);
    EXPECT_EQ(count("action=increment_addon_download&addon_id=102&post_type=wotlk-addons"), 1);
    EXPECT_EQ(count("action=delete_everything&addon_id=101"), -400);
    EXPECT_EQ(count("action=increment_addon_download&addon_id=abc"), -400);
    EXPECT_EQ(count("action=increment_addon_download"), -400);
}

TEST_F(AddonSiteRoutes, ARunTimeReleaseAndACorruptArchive) {
    // An unknown id under a known type and a known id under an unknown type are both refused.
    EXPECT_FALSE(backend.publish_addon_release("wotlk-addons", 999, "1.0.0", "x.zip"));
    EXPECT_FALSE(backend.publish_addon_release("cata-addons", 104, "1.0.0", "x.zip"));
    ASSERT_TRUE(backend.publish_addon_release("wotlk-addons", 104, "3.1.0", "RaidTimers-3.1.0.zip"));
    const auto record = Json::parse(site_get(backend, "/wp-json/wp/v2/wotlk-addons/104")->body);
    EXPECT_EQ(record["custom_fields"]["version"], "3.1.0");
    const auto file = record["custom_fields"]["file"].get<std::string>();
    EXPECT_EQ(file, fake_backend::site_base() + "/wp-content/uploads/addons/RaidTimers-3.1.0.zip");
    const auto listed = Json::parse(site_get(backend, "/wp-json/wp/v2/wotlk-addons?search=raid")->body);
    // The first hit must carry the version that only addon 104 was given. The nested search for
    // the same word puts 104 second, so the order here belongs to this route.
    EXPECT_EQ(listed[0]["custom_fields"]["version"], "3.1.0") << "the listing must offer the release too";

    const auto path = "/wp-content/uploads/addons/RaidTimers-3.1.0.zip";
    const auto archive = site_get(backend, path);
    // These four bytes open a zip's first file entry. Entry names are stored uncompressed, which
    // is why the .toc path can be found in the raw body.
    EXPECT_TRUE(archive->body.starts_with("PK\x03\x04"));
    EXPECT_NE(archive->body.find("RaidTimers/RaidTimers.toc"), std::string::npos);

    backend.serve_corrupt_archive("RaidTimers-3.1.0.zip");
    const auto corrupt = site_get(backend, path);
    // The damaged archive still comes with status 200, so a client can notice the damage only from
    // the content.
    EXPECT_EQ(corrupt->status, 200);
    EXPECT_FALSE(corrupt->body.starts_with("PK"));
    // Drops the corrupt answer for this method and path, after which the published archive is
    // served again.
    backend.forget("GET", path);
    EXPECT_TRUE(site_get(backend, path)->body.starts_with("PK\x03\x04"));
}

}  // namespace
}  // namespace kestrova::e2e
