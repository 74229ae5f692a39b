// The fake backend's catalogue answers as the real listing does (paging headers, filters, errors),
// so pages tested against it see what they will see in production.
#include <gtest/gtest.h>

#include "backend_helpers.hpp"

namespace kestrova::e2e {
namespace {

using fake_backend::FakeBackend;
using fake_backend::Json;

// Keeps the records in the order of the body, so comparing the result checks sorting as well as
// filtering. A record without an id makes at() throw, which fails the test.
std::vector<long long> ids_of(const std::string& body) {
    std::vector<long long> ids;
    for (const auto& record : Json::parse(body)) ids.push_back(record.at("id").get<long long>());
    return ids;
}

TEST(FakeBackendCatalogue, ListsPagesWithTotalsAndFilters) {
    FakeBackend backend(backend_options());
    // Totals are strings because they are compared with header values. Sorted by installs
    // downwards the ids are 103, 101, 102, 104, so with one record per page, page 2 holds 101
    // while the total stays 4. A search without a match is still a 200, with zero pages.
    const struct {
        const char* query;
        std::vector<long long> ids;
        const char* total;
        const char* pages;
    } cases[] = {
        {"?per_page=20&orderby=installs&order=desc", {103, 101, 102, 104}, "4", "1"},
        {"?per_page=1&page=2&orderby=installs&order=desc", {101}, "4", "4"},
        {"?per_page=20&orderby=installs&order=asc", {104, 102, 101, 103}, "4", "1"},
        {"?search=LEDGER", {102}, "1", "1"},
        {"?addon_category=9,7", {104, 102, 103}, "3", "1"},
        {"?search=nothing-matches", {}, "0", "0"},
    };
    for (const auto& c : cases) {
        const auto answer = site_get(backend, std::string("/wp-json/wp/v2/wotlk-addons") + c.query);
        // A request that got no response gives an empty result, which must not be dereferenced
        // below.
        ASSERT_TRUE(answer) << c.query;
        EXPECT_EQ(answer->status, 200) << c.query;
        EXPECT_EQ(ids_of(answer->body), c.ids) << c.query;
        EXPECT_EQ(answer->get_header_value("X-WP-Total"), c.total) << c.query;
        EXPECT_EQ(answer->get_header_value("X-WP-TotalPages"), c.pages) << c.query;
    }

    // Four records at one per page fill pages 1 to 4, so page 5 is an error and not an empty list.
    EXPECT_EQ(site_get(backend, "/wp-json/wp/v2/wotlk-addons?page=5&per_page=1")->status, 400);
    EXPECT_EQ(site_get(backend, "/wp-json/wp/v2/wotlk-addons/999")->status, 404);
    EXPECT_EQ(Json::parse(site_get(backend, "/wp-json/wp/v2/wotlk-addons/101")->body)["custom_fields"]["file"],
              fake_backend::site_base() + "/wp-content/uploads/addons/QuestTracker.zip");
    const auto archive = site_get(backend, "/wp-content/uploads/addons/QuestTracker.zip");
    EXPECT_EQ(archive->status, 200);
    // These four bytes open a zip's first entry. Entry names are stored uncompressed, so a plain
    // search of the body finds the .toc path.
    EXPECT_TRUE(archive->body.starts_with("PK\x03\x04"));
    EXPECT_NE(archive->body.find("QuestTracker/QuestTracker.toc"), std::string::npos);
}

}  // namespace
}  // namespace kestrova::e2e
