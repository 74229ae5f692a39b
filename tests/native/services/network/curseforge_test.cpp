/*
 * Runs the CurseForge calls against a local HTTPS server that the API host name is routed to. A
 * test queues replies, makes a call and then compares the answer and the recorded request targets,
 * so both the built query and the handling of the reply are checked. Many tests call the tasks
 * directly; one goes through the command channel, as the page does, to check how arguments are
 * read. The recorded lists grow over a test, so tests either look at the last entry or clear them.
 */
#include "services/network/curseforge.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "app/command_registry.hpp"
#include "kestrova/build_settings.hpp"
#include "support/command_channel.hpp"
#include "support/https_server.hpp"

namespace kestrova {
namespace {

using testing::HttpsServer;
using testing::ScopedEnv;
using testing::ScopedRoutes;

struct Reply {
    int status = 200;
    std::string body;
    std::string location = {};
};

// The CurseForge API fake: answers queued replies in order (the last one repeats) and records targets.
class CurseForgeApi : public ::testing::Test {
  protected:
    // The handler runs on the server's side, so it takes m_mutex around the queue and the records.
    // It copies the front reply before removing it, and keeps the last one: with two queued, a
    // third request gets the second again. An empty queue answers 200 with no body.
    void SetUp() override {
        m_server.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            m_targets.push_back(req.target);
            m_keys.push_back(req.get_header_value("x-api-key"));
            m_accepts.push_back(req.get_header_value("Accept"));
            Reply reply = m_replies.empty() ? Reply{} : m_replies.front();
            if (m_replies.size() > 1) m_replies.pop_front();
            res.status = reply.status;
            res.set_content(reply.body, "application/json");
            if (!reply.location.empty()) res.set_header("Location", reply.location);
        });
        m_server.start();
        m_routes.emplace(std::initializer_list<std::pair<std::string_view, const HttpsServer*>>{
            {build::kCurseforgeApiHost, &m_server}});
    }
    // Stopped while the members its handler uses still exist.
    void TearDown() override { m_server.stop(); }
    void reply(std::initializer_list<Reply> replies) {
        std::lock_guard lock(m_mutex);
        m_replies.assign(replies);
    }

    HttpsServer m_server;
    // Optional so that a test can drop these routes and set up others, as
    // KeyHeaderStaysWithTheApiHost does.
    std::optional<ScopedRoutes> m_routes;
    std::mutex m_mutex;
    std::deque<Reply> m_replies;
    std::vector<std::string> m_targets, m_keys, m_accepts;
    // The blanks are there to be trimmed: the header must carry test-key.
    ScopedEnv m_key{"KESTROVA_CURSEFORGE_API_KEY", "  test-key  "};
};

TEST_F(CurseForgeApi, SearchSendsTheQueryPairsInOrderPerVersionKey) {
    struct Case {
        CurseForgeSearchArgs args;
        std::string target;
    };
    // Absent arguments take defaults (sort field 1, desc, index 0, page size 20), but a given zero
    // or empty sort order is sent as it is, as in the last case. The search text is trimmed and
    // form-encoded, so two words becomes two+words and & becomes %26; blank text leaves the pair
    // out. A version key expands to one gameVersion pair per release, newest first, and the order
    // of pairs matters because whole targets are compared.
    const std::vector<Case> cases{
        {{"cata-classic", {}, {}, {}, {}, {}, {}},
         "/v1/mods/search?gameId=1&gameVersionTypeId=77522&sortField=1&sortOrder=desc&index=0&pageSize=20"
         "&gameVersion=4.4.2&gameVersion=4.4.1&gameVersion=4.4.0"},
        {{"tbc-classic", "  two words ", 42, 2, "asc", 40, 50},
         "/v1/mods/search?gameId=1&gameVersionTypeId=73246&sortField=2&sortOrder=asc&index=40&pageSize=50"
         "&gameVersion=2.5.4&gameVersion=2.5.3&gameVersion=2.5.2&gameVersion=2.5.1&searchFilter=two+words&"
         "categoryId=42"},
        {{"wotlk-classic", "   ", {}, {}, {}, {}, {}},
         "/v1/mods/search?gameId=1&gameVersionTypeId=73713&sortField=1&sortOrder=desc&index=0&pageSize=20"
         "&gameVersion=3.4.4&gameVersion=3.4.3&gameVersion=3.4.2&gameVersion=3.4.1&gameVersion=3.4.0"},
        {{"vanilla-classic", "Bag&Bank=1", 0, 0, "", 0, 0},
         "/v1/mods/search?gameId=1&gameVersionTypeId=67408&sortField=0&sortOrder=&index=0&pageSize=0"
         "&gameVersion=1.15.7&gameVersion=1.15.6&gameVersion=1.15.5&gameVersion=1.15.4&gameVersion=1.15.3"
         "&gameVersion=1.15.2&gameVersion=1.15.1&gameVersion=1.15.0&searchFilter=Bag%26Bank%3D1&categoryId="
         "0"},
    };
    reply({{200, R"({"data":[{"id":7}],"pagination":{"totalCount":1}})"}});
    for (const auto& c : cases) {
        auto result = curseforge_search_task(c.args);
        ASSERT_TRUE(result.has_value()) << result.error().message;
        EXPECT_EQ(m_targets.back(), c.target);
        EXPECT_EQ((*result)["addons"], json::parse(R"([{"id":7}])"));
        EXPECT_EQ((*result)["pagination"]["totalCount"], 1);
    }
    EXPECT_EQ(m_keys.back(), "test-key");
    EXPECT_EQ(m_accepts.back(), "application/json");
}

TEST_F(CurseForgeApi, SearchRefusesUnknownVersionKeysWithoutARequest) {
    // Keys are matched exactly, case included, and checked before a request is sent.
    for (const char* key : {"Vanilla-Classic", "wotlk", "", "vanilla"}) {
        auto result = curseforge_search_task({key, {}, {}, {}, {}, {}, {}});
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, "UNSUPPORTED_VERSION");
        EXPECT_EQ(result.error().message, std::string("Unsupported game version: ") + key);
    }
    EXPECT_TRUE(m_targets.empty());
}

TEST_F(CurseForgeApi, MissingMembersAndErrors) {
    // One reply serves three calls: a missing data member becomes an empty list for the search and
    // null for the other two.
    reply({{200, "{}"}});
    auto empty = curseforge_search_task({"vanilla-classic", {}, {}, {}, {}, {}, {}});
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->dump(), R"({"addons":[],"pagination":{"totalCount":0}})");
    EXPECT_TRUE(curseforge_addon_details_task(5).value().is_null());
    EXPECT_TRUE(curseforge_download_url_task(5, 6).value().is_null());
    EXPECT_EQ(m_targets.back(), "/v1/mods/5/files/6/download-url");

    reply({{403, ""}});
    auto forbidden = curseforge_addon_details_task(5);
    ASSERT_FALSE(forbidden.has_value());
    EXPECT_EQ(forbidden.error().code, "IO_ERROR");
    // The body follows the status text after a space, so an empty body leaves that space at the
    // end.
    EXPECT_EQ(forbidden.error().message, "CurseForge API error: 403 Forbidden ");

    // Error bodies are cut to 2048 bytes, with an ellipsis to show it.
    reply({{500, std::string(10000, 'e')}});
    auto long_body = curseforge_addon_details_task(5);
    ASSERT_FALSE(long_body.has_value());
    EXPECT_EQ(long_body.error().message,
              "CurseForge API error: 500 Internal Server Error " + std::string(2048, 'e') + "…");

    // The cap never splits a character: "é" is two bytes and the cap falls inside one.
    std::string accents;
    for (int i = 0; i < 1100; ++i) accents += "é";
    // The body is 1 + 2200 bytes. A cut at 2048 would leave 2047 bytes of accents, with half a
    // character last, so it moves back to 2046 bytes, which is 1023 whole characters.
    reply({{418, "x" + accents}});
    auto cut = curseforge_addon_details_task(5);
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error().message,
              "CurseForge API error: 418 I'm a teapot x" + accents.substr(0, 2046) + "…");

    reply({{200, "not json"}});
    auto bad = curseforge_addon_details_task(5);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().code, "IO_ERROR");
    EXPECT_NE(bad.error().message.find("parse error"), std::string::npos);
}

TEST_F(CurseForgeApi, BlankEnvironmentKeyFallsBackToTheBuiltInOne) {
    // Blank counts as unset, and this setting hides the one from the fixture.
    ScopedEnv blank("KESTROVA_CURSEFORGE_API_KEY", "   ");
    EXPECT_EQ(curseforge_api_key(), std::string(build::kCurseforgeApiKey));
    // A control character cannot go into a header, so the call fails before anything is sent.
    ScopedEnv bad("KESTROVA_CURSEFORGE_API_KEY", "a\x01z");
    reply({{200, "{}"}});
    auto result = curseforge_addon_details_task(1);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, "IO_ERROR");
    EXPECT_EQ(result.error().message.find("a\x01z"), std::string::npos);  // the key never shows
    EXPECT_TRUE(m_targets.empty());
}

TEST_F(CurseForgeApi, FilesRetrySchedule) {
    struct Case {
        std::vector<Reply> replies;
        std::size_t requests;
        std::vector<int> waits;
        std::optional<std::string> answer;  // nothing: an error
    };
    // At most three requests are made, and both an error and an empty list cause another try.
    // Waits grow by 500 ms. Three empty lists end as an empty list after waits of 500 and 1000;
    // three errors wait 1500 once more and answer the error. Both kinds share one count, so the
    // fourth case waits 500 after its error and 1000 after its empty list. Data that is not a list
    // is passed on as it is, and missing data reads as an empty list.
    const std::vector<Case> cases{
        {{{200, R"({"data":[1]})"}}, 1, {}, "[1]"},
        {{{200, R"({"data":[]})"}, {200, R"({"data":[2]})"}}, 2, {500}, "[2]"},
        {{{200, R"({"data":[]})"}}, 3, {500, 1000}, "[]"},
        {{{500, "x"}, {200, R"({"data":[]})"}, {200, R"({"data":{"odd":1}})"}},
         3,
         {500, 1000},
         R"({"odd":1})"},
        {{{500, "x"}}, 3, {500, 1000, 1500}, std::nullopt},
        {{{500, "x"}, {500, "x"}, {200, "{}"}}, 3, {500, 1000}, "[]"},
    };
    for (const auto& c : cases) {
        m_targets.clear();
        m_replies.assign(c.replies.begin(), c.replies.end());
        std::vector<int> waits;
        auto result = curseforge_addon_files_task(
            9, 73713, std::string(" 3.4.3"),
            [&](std::chrono::milliseconds d) { waits.push_back(static_cast<int>(d.count())); });
        EXPECT_EQ(m_targets.size(), c.requests);
        EXPECT_EQ(waits, c.waits);
        if (c.answer) {
            ASSERT_TRUE(result.has_value()) << result.error().message;
            EXPECT_EQ(*result, json::parse(*c.answer));
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message, "CurseForge API error: 500 Internal Server Error x");
        }
    }
    // Unlike the search text, the version is not trimmed: its leading space arrives as a plus.
    EXPECT_EQ(m_targets.back(), "/v1/mods/9/files?gameVersionTypeId=73713&gameVersion=+3.4.3");
}

TEST_F(CurseForgeApi, CategoriesAreReshapedIntoATree) {
    // Only entries of class 1 other than the root itself are kept, so 1 and 50 fall out and five
    // remain. A parent that is absent, the root or negative makes a category top-level, which
    // gives 10, 42 and 60. 43 and 44 are grouped under the text key 42, and that sets hasChildren
    // on 42.
    reply({{200, R"({"data":[
        {"id":1,"classId":1,"name":"Root"},
        {"id":10,"classId":1,"name":"Bags","parentCategoryId":1},
        {"id":42,"classId":1,"name":"Combat"},
        {"id":43,"classId":1,"name":"Damage","parentCategoryId":42},
        {"id":44,"classId":1,"name":"Healing","parentCategoryId":42},
        {"id":50,"classId":2,"name":"Other class","parentCategoryId":42},
        {"id":60,"classId":1,"parentCategoryId":-3}
    ]})"}});
    auto result = curseforge_categories_task();
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(m_targets.back(), "/v1/categories?gameId=1");
    EXPECT_EQ((*result)["parentCategories"], json::parse(R"([
        {"value":10,"label":"Bags","hasChildren":false},
        {"value":42,"label":"Combat","hasChildren":true},
        {"value":60,"label":"","hasChildren":false}])"));
    EXPECT_EQ((*result)["childCategories"], json::parse(R"({"42":[
        {"value":43,"label":"Damage","parentId":42},{"value":44,"label":"Healing","parentId":42}]})"));
    EXPECT_EQ((*result)["allCategories"].size(), 5u);

    // Data of the wrong type gives empty containers, so the page still finds the members it
    // expects.
    reply({{200, R"({"data":"nope"})"}});
    EXPECT_EQ(curseforge_categories_task()->dump(),
              R"({"parentCategories":[],"childCategories":{},"allCategories":[]})");
}

TEST_F(CurseForgeApi, KeyHeaderStaysWithTheApiHost) {
    std::string other_key = "<none>";  // before the server, which may still write it while stopping
    HttpsServer other;
    other.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        other_key = req.get_header_value("x-api-key");
        res.set_content(R"({"data":"moved"})", "application/json");
    });
    other.start();
    m_routes.reset();
    m_routes.emplace(std::initializer_list<std::pair<std::string_view, const HttpsServer*>>{
        {build::kCurseforgeApiHost, &m_server}, {testing::kForeignHost, &other}});
    reply({{302, "", "https://" + std::string(testing::kForeignHost) + "/elsewhere"}});
    auto result = curseforge_addon_details_task(5);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(*result, "moved");
    EXPECT_EQ(m_keys.back(), "test-key");
    // Empty means the second server was asked and saw no key; the starting text would mean it was
    // never reached.
    EXPECT_EQ(other_key, "");
}

TEST_F(CurseForgeApi, CommandsAnswerThroughTheChannel) {
    testing::CommandChannel channel;
    // This one reply repeats through the table, which is why the files, details and download
    // commands answer the same records.
    reply({{200, R"({"data":[{"id":3,"classId":1,"name":"Bags"}],"pagination":{"totalCount":1}})"}});
    struct Case {
        std::string command;
        std::string arguments;  // as the page's message carries them
        std::string target;     // empty: no request
        json payload;
        bool ok = true;
    };
    const json records = json::parse(R"([{"id":3,"classId":1,"name":"Bags"}])");
    // A null argument reads like an absent one, so no searchFilter or gameVersionTypeId is sent.
    // 18446744073709551615 is the largest unsigned 64-bit number and must reach the URL digit for
    // digit, which a detour through a double would not manage. A failing command answers an object
    // with code and message.
    const std::vector<Case> cases{
        {"curseforge_search",
         R"({"gameVersion":"tbc-classic","searchFilter":null,"categoryId":7,"pageSize":50})",
         "/v1/mods/search?gameId=1&gameVersionTypeId=73246&sortField=1&sortOrder=desc&index=0&pageSize=50"
         "&gameVersion=2.5.4&gameVersion=2.5.3&gameVersion=2.5.2&gameVersion=2.5.1&categoryId=7",
         {{"addons", records}, {"pagination", {{"totalCount", 1}}}}},
        {"curseforge_search",
         R"({"gameVersion":"wotlk"})",
         "",
         {{"code", "UNSUPPORTED_VERSION"}, {"message", "Unsupported game version: wotlk"}},
         false},
        {"curseforge_categories", "{}", "/v1/categories?gameId=1",
         json::parse(
             R"({"parentCategories":[{"value":3,"label":"Bags","hasChildren":false}],"childCategories":{},
                         "allCategories":[{"id":3,"classId":1,"name":"Bags"}]})")},
        {"curseforge_addon_files", R"({"addonId":9,"gameVersionTypeId":null,"gameVersion":"3.4.3"})",
         "/v1/mods/9/files?gameVersion=3.4.3", records},
        {"curseforge_addon_details", R"({"addonId":18446744073709551615})", "/v1/mods/18446744073709551615",
         records},
        {"curseforge_download_url", R"({"modId":1,"fileId":2})", "/v1/mods/1/files/2/download-url", records},
    };
    for (const auto& c : cases) {
        m_targets.clear();
        InvokeReply answer = channel.call(c.command, json::parse(c.arguments));
        EXPECT_EQ(answer.ok, c.ok) << c.command;
        EXPECT_EQ(answer.payload, c.payload) << c.command;
        EXPECT_EQ(m_targets,
                  c.target.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.target})
            << c.command;
    }

    // Ill-typed numbers are refused before the command runs, as plain text.
    m_targets.clear();
    // A negative, a fraction, a text and one more than the largest unsigned 64-bit value. The
    // string payload tells this refusal from a command's own error, which is an object.
    for (const char* bad : {"-1", "1.5", "\"7\"", "18446744073709551616"}) {
        InvokeReply refused =
            channel.call("curseforge_addon_details", json::parse(R"({"addonId":)" + std::string(bad) + "}"));
        EXPECT_FALSE(refused.ok);
        EXPECT_TRUE(refused.payload.is_string()) << refused.payload;
    }
    // 4294967296 is 2 to the 32nd, one too many for an unsigned 32-bit index.
    InvokeReply wide =
        channel.call("curseforge_search", json::parse(R"({"gameVersion":"tbc-classic","index":4294967296})"));
    EXPECT_TRUE(wide.payload.is_string()) << wide.payload;
    EXPECT_TRUE(m_targets.empty());
}

// The first request's time-out counts from when the page made the call: with none of it left after
// the wait for its turn, the call answers the time-out at once and never reaches the host.
TEST_F(CurseForgeApi, TheFirstRequestsTimeOutCountsFromTheCall) {
    using namespace std::chrono_literals;
    reply({{200, R"({"data":[]})"}});
    const auto now = std::chrono::steady_clock::now();
    // A start one whole time-out ago leaves nothing for the request.
    auto late = curseforge_categories_task(now - kCurseforgeTimeout);
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().code, "IO_ERROR");
    EXPECT_EQ(late.error().message, "error sending request for url (https://" + std::string(build::kCurseforgeApiHost) +
                                        "/v1/categories?gameId=1): operation timed out");
    EXPECT_TRUE(m_targets.empty());

    auto in_time = curseforge_addon_details_task(5, now - kCurseforgeTimeout + 10s);
    ASSERT_TRUE(in_time.has_value()) << in_time.error().message;
    EXPECT_EQ(m_targets, std::vector<std::string>{"/v1/mods/5"});
}

TEST(CurseForgeCommands, AllFiveAreRegistered) {
    // The page calls commands by these names, so a renamed or dropped registration fails here.
    for (const char* name : {"curseforge_search", "curseforge_categories", "curseforge_addon_files",
                             "curseforge_addon_details", "curseforge_download_url"}) {
        EXPECT_NE(command_registry().find(name), nullptr) << name;
    }
}

}  // namespace
}  // namespace kestrova
