// The fake CurseForge API, its CDN and the fake backend's client mods answer as the real services
// do (filters, paging, host names, key refusal), so the flows see what production shows.
#include <gtest/gtest.h>

#include "backend_helpers.hpp"

namespace kestrova::e2e {
namespace {

using fake_backend::FakeBackend;
using fake_backend::Json;

// The Host header picks the service that answers, while the connection itself comes from
// with_client. The key defaults to the one the backends here are built with and goes along on site
// and CDN requests too.
httplib::Result get(const FakeBackend& backend, const std::string& host, const std::string& path,
                    const std::string& key = kCurseForgeKey) {
    return with_client(backend, [&](httplib::SSLClient& client) {
        client.set_url_encode(false);  // paths are sent as written, "+" and "%20" included
        return client.Get(path, {{"Host", host}, {"x-api-key", key}});
    });
}

// The path is given without its /v1 prefix. Passing another key is how a test provokes a refusal.
httplib::Result api(const FakeBackend& backend, const std::string& path, const std::string& key = kCurseForgeKey) {
    return get(backend, std::string(build::kCurseforgeApiHost), "/v1" + path, key);
}

// Takes a parsed list and not a body, because the API wraps its records in "data" while the site
// answers with a bare array. The order is kept, so comparisons cover sorting too.
std::vector<long long> ids_of(const Json& list) {
    std::vector<long long> ids;
    for (const auto& record : list) ids.push_back(record.at("id").get<long long>());
    return ids;
}

TEST(FakeCurseForge, SearchFiltersByVersionTextAndCategoryWithPaging) {
    FakeBackend backend(backend_options(std::nullopt, kCurseForgeKey));
    // gameVersion is repeated on purpose, to ask for two versions in one search. The string
    // already holds parameters, so the cases append theirs with "&".
    const std::string wotlk = "/mods/search?gameId=1&gameVersionTypeId=73713&gameVersion=3.4.4&gameVersion=3.4.3";
    // The total counts matches before paging: sortField=2 downwards gives 4002, 4001, so index=1
    // with pageSize=1 returns only 4001 and still reports 2. The "+" in the text search stands for
    // a space. The last case changes version type and finds 4003, which the other cases leave out.
    const struct {
        std::string query;
        std::vector<long long> ids;
        int total;
    } cases[] = {
        {wotlk + "&sortField=2&sortOrder=desc", {4002, 4001}, 2},
        {wotlk + "&sortField=4&sortOrder=asc", {4002, 4001}, 2},
        {wotlk + "&sortField=3&sortOrder=asc", {4001, 4002}, 2},
        {wotlk + "&searchFilter=raid+whisperer", {4001}, 1},
        {wotlk + "&searchFilter=BANK", {4002}, 1},  // the summary counts too
        {wotlk + "&categoryId=1001", {4001}, 1},
        {wotlk + "&sortField=2&index=1&pageSize=1", {4001}, 2},
        {"/mods/search?gameId=1&gameVersionTypeId=67408&gameVersion=1.15.7&sortField=4&sortOrder=asc", {4003, 4001}, 2},
    };
    for (const auto& c : cases) {
        const auto answer = api(backend, c.query);
        ASSERT_TRUE(answer) << c.query;
        // Stops before parsing, since a refusal can have an empty body, on which Json::parse would
        // throw.
        ASSERT_EQ(answer->status, 200) << c.query;
        const auto body = Json::parse(answer->body);
        EXPECT_EQ(ids_of(body["data"]), c.ids) << c.query;
        EXPECT_EQ(body["pagination"]["totalCount"], c.total) << c.query;
    }

    // A search record carries the latest files the page installs from, without fixture-only keys.
    const auto body = Json::parse(api(backend, wotlk + "&searchFilter=raid")->body);
    // A reference into body, valid only while body lives. The size is asserted first because the
    // checks below index into the list.
    const auto& files = body["data"][0]["latestFiles"];
    ASSERT_EQ(files.size(), 3u);
    EXPECT_FALSE(files[0].contains("archive"));
    // The CDN path splits the file id into thousands and a remainder padded to three digits:
    // 5001001 becomes 5001/001.
    EXPECT_EQ(files[1]["downloadUrl"], "https://edge.forgecdn.net/files/5001/001/RaidWhisperer-1.2.0.zip");
    EXPECT_GT(files[1]["fileLength"].get<long long>(), 100);
}

TEST(FakeCurseForge, FilesDetailsDownloadAddressesAndTheCdn) {
    FakeBackend backend(backend_options(std::nullopt, kCurseForgeKey));
    // Mod 4001 has three files, of which the version type keeps two and version 3.4.2 keeps one.
    // Mod 4003 exists but has no file of type 73713, so it answers 200 with an empty list, not
    // 404.
    const struct {
        std::string query;
        std::vector<long long> ids;
    } file_cases[] = {
        {"/mods/4001/files?gameVersionTypeId=73713", {5001002, 5001001}},
        {"/mods/4001/files?gameVersion=3.4.2", {5001001}},
        {"/mods/4001/files", {5001002, 5001001, 5001003}},
        {"/mods/4003/files?gameVersionTypeId=73713", {}},
    };
    for (const auto& c : file_cases) {
        const auto answer = api(backend, c.query);
        ASSERT_EQ(answer->status, 200) << c.query;
        EXPECT_EQ(ids_of(Json::parse(answer->body)["data"]), c.ids) << c.query;
    }

    EXPECT_EQ(Json::parse(api(backend, "/mods/4002")->body)["data"]["name"], "Bag Sorter");
    EXPECT_EQ(api(backend, "/mods/999")->status, 404);
    // The auto copies "data" out of the temporary document; a reference here would dangle once the
    // statement ends.
    const auto categories = Json::parse(api(backend, "/categories?gameId=1")->body)["data"];
    EXPECT_EQ(ids_of(categories), (std::vector<long long>{1, 1001, 1002, 1003, 1004, 2001}));

    // A file without a downloadUrl gets its address from the API, with the blank escaped; the
    // CDN answers it under any of its hosts, but not under the API's host.
    const auto url = Json::parse(api(backend, "/mods/4002/files/5002001/download-url")->body)["data"];
    EXPECT_EQ(url, "https://edge.forgecdn.net/files/5002/001/BagSorter%202.0.1.zip");
    // File 5001001 exists, but under mod 4001, so the mod and the file must belong together.
    EXPECT_EQ(api(backend, "/mods/4002/files/5001001/download-url")->status, 404);
    for (const char* host : {"edge.forgecdn.net", "mediafiles.forgecdn.net", "media.forgecdn.net"}) {
        const auto archive = get(backend, host, "/files/5002/001/BagSorter%202.0.1.zip");
        ASSERT_EQ(archive->status, 200) << host;
        EXPECT_TRUE(archive->body.starts_with("PK\x03\x04"));
        EXPECT_NE(archive->body.find("BagSorter/BagSorter.toc"), std::string::npos);
    }
    EXPECT_EQ(get(backend, std::string(build::kCurseforgeApiHost), "/files/5002/001/BagSorter%202.0.1.zip")->status, 404);
    // The numbers are those of a real fixture file and only the name differs, so the name has to
    // match as well.
    EXPECT_EQ(get(backend, "edge.forgecdn.net", "/files/5002/001/Other.zip")->status, 404);

    // The API under another host, or with a wrong key, is refused as CurseForge refuses it.
    EXPECT_EQ(get(backend, std::string(build::kSiteHost), "/v1/mods/4001")->status, 404);
    // The refusal is a 403 with an empty body, so a caller must look at the status before it
    // parses.
    const auto refused = api(backend, "/mods/4001", "wrong");
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(refused->body, "");
}

TEST(FakeClientMods, ListsTypesCountsInstallsAndServesArchivesWithTheirPatch) {
    FakeBackend backend(backend_options(std::nullopt, kCurseForgeKey));
    const std::string site(build::kSiteHost);
    const auto listed = get(backend, site, "/wp-json/wp/v2/client-mods?per_page=100&status=publish");
    ASSERT_EQ(listed->status, 200);
    EXPECT_EQ(ids_of(Json::parse(listed->body)), (std::vector<long long>{701, 702, 703}));
    EXPECT_EQ(listed->get_header_value("X-WP-Total"), "3");
    // A status other than publish is refused outright, not answered with an empty list.
    EXPECT_EQ(get(backend, site, "/wp-json/wp/v2/client-mods?status=draft")->status, 400);
    EXPECT_EQ(ids_of(Json::parse(get(backend, site, "/wp-json/wp/v2/mod-type")->body)),
              (std::vector<long long>{31, 32, 33}));
    EXPECT_EQ(Json::parse(get(backend, site, "/wp-json/wp/v2/media/9701")->body)["mime_type"], "image/png");
    EXPECT_EQ(get(backend, site, "/wp-json/wp/v2/media/1")->status, 404);

    // Uses with_client directly because get sends only GET requests.
    with_client(backend, [&](httplib::SSLClient& client) {
        const httplib::Headers host{{"Host", site}};
        // The backend keeps the count between requests: 701 starts at 310 in a new backend, so the
        // first post gives 311 and the second 312. Another install of 701 placed before these
        // would shift both numbers.
        EXPECT_EQ(Json::parse(client.Post("/wp-json/wp/v2/client-mods/701/install", host, "", "application/json")->body)["installs"], 311);
        EXPECT_EQ(Json::parse(client.Post("/wp-json/wp/v2/client-mods/701/install", host, "", "application/json")->body)["installs"], 312);
        EXPECT_EQ(client.Post("/wp-json/wp/v2/client-mods/9/install", host, "", "application/json")->status, 404);
    });

    // The parsed mod is const, so both keys read from it below must be present; the const
    // operator[] does not add missing ones.
    const auto mod = Json::parse(get(backend, site, "/wp-json/wp/v2/client-mods/702")->body);
    const std::string url = mod["meta_box"]["client_mods_download_url"];
    // The address is absolute but get takes a path, so the site's base is cut off next. The cut is
    // only right if the address starts with that base, hence an assertion that stops the test.
    ASSERT_TRUE(url.starts_with(fake_backend::site_base())) << url;
    const auto archive = get(backend, site, url.substr(fake_backend::site_base().size()));
    ASSERT_EQ(archive->status, 200);
    EXPECT_TRUE(archive->body.starts_with("PK\x03\x04"));
    // The patch's name is readable in the raw bytes because zip entry names are not compressed.
    EXPECT_NE(archive->body.find("patch-L.MPQ"), std::string::npos);
}

}  // namespace
}  // namespace kestrova::e2e
