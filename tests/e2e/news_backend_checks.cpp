// The fake backend's news answers as the real site's do (paging headers, the excluded category,
// embedded media, the article pages), so the news page tested against it sees what it will see live.
#include <gtest/gtest.h>

#include "backend_helpers.hpp"

namespace kestrova::e2e {
namespace {

using fake_backend::FakeBackend;
using fake_backend::Json;

// The same query is walked page by page: 25 posts at 12 a page give 12, 12 and 1, with first ids
// falling from 1026 to 1014 to 1001. Counting down without gaps, page 3 would start at 1002, so
// the expected 1001 leaves room for one skipped id.
TEST(FakeBackendNews, PostsArePagedNewestFirstWithoutTheExcludedCategory) {
    FakeBackend backend(backend_options());
    const std::string base = "/wp-json/wp/v2/posts?per_page=12&categories_exclude=1&page=";
    const struct {
        const char* page;
        std::size_t count;
        long long first;
    } cases[] = {{"1", 12, 1026}, {"2", 12, 1014}, {"3", 1, 1001}};
    for (const auto& c : cases) {
        const auto answer = site_get(backend, base + c.page);
        // Stops the test here, since the next lines dereference the answer.
        ASSERT_TRUE(answer) << c.page;
        ASSERT_EQ(answer->status, 200) << c.page;
        const auto posts = Json::parse(answer->body);
        EXPECT_EQ(posts.size(), c.count) << c.page;
        EXPECT_EQ(posts[0]["id"], c.first) << c.page;
        // Compares the whole category list, so it catches a post whose only category is 1.
        for (const auto& post : posts) EXPECT_NE(post["categories"], Json::array({1})) << post["id"];
        // Both headers describe the whole filtered set, not the page in hand: 25 / 12 rounds up to
        // 3.
        EXPECT_EQ(answer->get_header_value("X-WP-Total"), "25");
        EXPECT_EQ(answer->get_header_value("X-WP-TotalPages"), "3");
    }
    // A page past the last one is an error, not an empty list, and numbering starts at 1.
    EXPECT_EQ(site_get(backend, base + "4")->status, 400);
    EXPECT_EQ(site_get(backend, base + "0")->status, 400);

    // Without the exclusion the uncategorized post counts; media come only with _embed, fields with _fields.
    EXPECT_EQ(site_get(backend, "/wp-json/wp/v2/posts?per_page=12")->get_header_value("X-WP-Total"), "26");
    const auto plain = Json::parse(site_get(backend, "/wp-json/wp/v2/posts?per_page=2")->body);
    EXPECT_FALSE(plain[1].contains("_embedded"));
    const auto embedded =
        Json::parse(site_get(backend, "/wp-json/wp/v2/posts?per_page=2&_embed=wp:featuredmedia&_fields=id,_embedded")->body);
    // Two keys remain, id and _embedded, so _fields must drop everything else.
    EXPECT_EQ(embedded[1].size(), 2u) << embedded[1].dump();
    EXPECT_TRUE(embedded[1]["_embedded"]["wp:featuredmedia"][0]["media_details"]["sizes"].contains("medium_large"));
}

TEST(FakeBackendNews, CategoriesChangelogAndArticlePages) {
    FakeBackend backend(backend_options());
    // The slug must lead to id 1, the same id the paging test passes to categories_exclude.
    const auto category = Json::parse(site_get(backend, "/wp-json/wp/v2/categories?slug=uncategorized&per_page=1")->body);
    ASSERT_EQ(category.size(), 1u);
    EXPECT_EQ(category[0]["id"], 1);

    const auto changelog = Json::parse(site_get(backend, "/wp-json/wp/v2/changelog?per_page=20&orderby=date&order=desc")->body);
    ASSERT_EQ(changelog.size(), 9u);
    EXPECT_EQ(changelog[0]["meta_box"]["changelog_version"], "2.0.7");

    const auto article = site_get(backend, "/news/patch-1-2/");
    ASSERT_TRUE(article);
    EXPECT_EQ(article->status, 200);
    // Searches within the header because a charset may follow the media type.
    EXPECT_NE(article->get_header_value("Content-Type").find("text/html"), std::string::npos);
    EXPECT_NE(article->body.find(fake_backend::site_base() + "/wp-content/uploads/news/patch-1-2-og.jpg"),
              std::string::npos);
    EXPECT_EQ(site_get(backend, "/news/no-such-article/")->status, 404);
}

}  // namespace
}  // namespace kestrova::e2e
