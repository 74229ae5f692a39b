/*
 * Exercises the native HTTP proxy in two stages: first the plain checks on URL, method, timeout
 * and backend key, then whole requests through http_request_task against a local HTTPS server. The
 * fixture registers its handlers, starts the server and then installs routes that lead the service
 * hosts to it. Handlers leave what they received in shared members, which the tests read back once
 * the request has returned. Retry waits go through a callback argument, so a test can record or
 * forbid them instead of sleeping.
 */
#include "services/network/http_proxy.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/base64.hpp"
#include "kestrova/build_settings.hpp"
#include "support/https_server.hpp"

namespace kestrova {
namespace {

using testing::HttpsServer;
using testing::ScopedEnv;
using testing::ScopedRoutesAll;

const std::string kSite(build::kSiteHost);
const std::string kApi(build::kGithubApiHost);

struct UrlCase {
    std::string url;
    std::optional<std::string> error;  // nothing: accepted
};

// The host is parsed before it is compared, so letter case, outer blanks and trailing dots do not
// matter for an allowed one. A domain suffix must start at a dot: "deep.er.sub." before the site
// passes, "evil" glued to it does not. In the row with "@evil.com" the site name is only user info
// and evil.com is the real host. For githubusercontent.com a subdomain passes while the bare
// domain is refused.
TEST(HttpProxyChecks, UrlTable) {
    // Two scheme messages are kept apart: a URL that parses but is not HTTPS, such as the ftp row,
    // gets "Only HTTPS URLs", while text that is no URL, including the empty one, gets "Only http
    // and https".
    const std::vector<UrlCase> cases{
        {"https://" + kSite + "/wp-json/x", std::nullopt},
        {"  https://" + kSite + "/  ", std::nullopt},
        {"https://" + kSite + "./a", std::nullopt},
        {"https://" + kSite + "../a", std::nullopt},
        {"https://KESTROVA.APP/a", std::nullopt},
        {"https://deep.er.sub." + kSite + "/a", std::nullopt},
        {"https://a.b.c.githubusercontent.com/x", std::nullopt},
        {"https://" + kApi + "/repos", std::nullopt},
        {"https://githubusercontent.com/x", "Host is not allowed: githubusercontent.com"},
        {"https://forgecdn.net/x", "Host is not allowed: forgecdn.net"},
        {"https://curseforge.com/x", "Host is not allowed: curseforge.com"},
        {"https://evil" + kSite + "/a", "Host is not allowed: evil" + kSite},
        {"https://" + kSite + ".evil.com/a", "Host is not allowed: " + kSite + ".evil.com"},
        {"https://" + kSite + "@evil.com/a", "Host is not allowed: evil.com"},
        {"https://user:pw@Evil.COM./a", "Host is not allowed: evil.com."},
        {"https://127.0.0.1/a", "Host is not allowed: 127.0.0.1"},
        {"https://[::1]/a", "Host is not allowed: [::1]"},
        {"http://" + kSite + "/a", "Only HTTPS URLs can be requested from the native layer."},
        {"ftp://" + kSite + "/a", "Only HTTPS URLs can be requested from the native layer."},
        {"not a url", "Only http and https URLs are allowed."},
        {"", "Only http and https URLs are allowed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto result = check_proxy_url(c.url);
        if (!c.error) {
            // The text after << is evaluated only when the expectation fails, so error() is never
            // read from an accepted result.
            EXPECT_TRUE(result.has_value()) << result.error().message;
        } else {
            // ASSERT leaves the test here on an accepted URL, which keeps the error() reads below
            // from running on a result that holds a value.
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().code, "INVALID_URL");
            EXPECT_EQ(result.error().message, *c.error);
        }
    }
}

// An absent method means GET, but a method that is present and empty is refused, so the two must
// not be merged. Blanks are trimmed and case is raised before the comparison: " patch " becomes
// "PATCH".
TEST(HttpProxyChecks, MethodsAndTimeouts) {
    EXPECT_EQ(check_proxy_method(std::nullopt).value(), "GET");
    EXPECT_EQ(check_proxy_method(" patch ").value(), "PATCH");
    EXPECT_EQ(check_proxy_method("delete").value(), "DELETE");
    for (const char* bad : {"OPTIONS", "TRACE", "CONNECT", "", "GET POST"}) {
        auto result = check_proxy_method(std::string(bad));
        ASSERT_FALSE(result.has_value()) << bad;
        EXPECT_EQ(result.error().code, "INVALID_METHOD");
        EXPECT_EQ(result.error().message, "HTTP method is not allowed.");
    }
    using std::chrono::milliseconds;
    // Timeouts are clamped to 1000..300000 ms, with 60000 when none is given. Zero is a given
    // value, not an absent one, so it becomes 1000; 999 is raised to 1000, 1001 passes unchanged
    // and 10000000 is cut to 300000.
    const std::vector<std::pair<std::optional<std::uint64_t>, milliseconds>> timeouts{
        {std::nullopt, milliseconds(60000)}, {0, milliseconds(1000)},         {999, milliseconds(1000)},
        {1000, milliseconds(1000)},          {1001, milliseconds(1001)},      {300000, milliseconds(300000)},
        {10000000, milliseconds(300000)},
    };
    for (const auto& [given, expected] : timeouts) EXPECT_EQ(clamp_proxy_timeout(given), expected);
}

TEST(HttpProxyChecks, BackendKeyFromEnvironmentTrimmed) {
    {
        // The inner block ends this override before the next one for the same variable begins, so
        // the two do not overlap.
        ScopedEnv key("KESTROVA_WP_API_KEY", "  env-key \t");
        EXPECT_EQ(backend_api_key(), "env-key");
    }
    // A value of blanks only is trimmed to nothing and then counts as unset, so the key built into
    // the program is used.
    ScopedEnv blank("KESTROVA_WP_API_KEY", "   ");
    EXPECT_EQ(backend_api_key(), std::string(build::kBackendApiKey));
}

// One fake server for every service host; handlers record what they saw.
class HttpProxyTransport : public ::testing::Test {
protected:
    // Handlers are registered before the server starts, and the routes are installed last because
    // they are built from the running server. Tests then use the real service host names in their
    // URLs.
    void SetUp() override {
        auto& s = m_server.server();
        s.Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            // The whole header set is replaced on each /echo request, so the tests see only the
            // latest one. The other handlers do not touch m_seen, so a redirect's first hop leaves
            // no trace in it.
            m_seen = req.headers;
            res.set_content("{\"ok\":true}", "application/json; charset=utf-8");
        });
        s.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            m_seen = req.headers;
            m_body = req.body;
            // Answering as octet-stream makes the proxy hand the echoed body back in base64, which
            // is why BodyEncodings decodes it.
            res.set_content(req.body, "application/octet-stream");
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("nope", "text/plain");
        });
        s.Get("/flaky", [this](const httplib::Request&, httplib::Response& res) {
            // The counter is raised before the comparison, so with m_failures = 2 the hits 1 and 2
            // break off and hit 3 gets the full answer.
            int hit = ++m_hits;
            if (hit <= m_failures) {
                // Announce more than is sent: the connection drops mid-body.
                res.set_content_provider(100, "text/plain", [](std::size_t, std::size_t, httplib::DataSink& sink) {
                    sink.write("partial", 7);
                    // Returning false aborts the answer after 7 of the 100 announced bytes, so the
                    // client sees a transport failure and not a short but valid body.
                    return false;
                });
                return;
            }
            res.set_content("fine", "text/plain");
        });
        s.Post("/flaky", [this](const httplib::Request&, httplib::Response& res) {
            // The POST variant fails whatever m_failures says; the hit count is what shows whether
            // the proxy sent the request a second time.
            ++m_hits;
            res.set_content_provider(100, "text/plain", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        });
        s.Get("/bytes", [](const httplib::Request& req, httplib::Response& res) {
            // The wanted size comes from the query, so the cap tests can ask for exactly the limit
            // or one byte more without storing such a body in the fixture.
            std::size_t size = std::stoul(req.get_param_value("n"));
            const std::string type = req.has_param("type") ? req.get_param_value("type") : "application/octet-stream";
            res.set_content_provider(size, type.c_str(),
                                     [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                         static const std::string block(65536, 'z');
                                         (void)offset;
                                         // The provider is called again until all announced bytes
                                         // are sent, and length is what still remains. Sending at
                                         // most one 65536-byte block per call keeps the server
                                         // from building the whole body in memory.
                                         sink.write(block.data(), std::min(length, block.size()));
                                         return true;
                                     });
        });
        s.Get("/text", [](const httplib::Request& req, httplib::Response& res) {
            // One value holds bytes outside ASCII and the other a tab, so
            // AnswerEncodingFollowsContentType can tell which header values the proxy passes on.
            res.set_header("X-Odd", "caf\xc3\xa9");
            res.set_header("X-Plain", "fine\tvalue");
            res.set_content(req.get_param_value("body"), req.get_param_value("type"));
        });
        s.Get("/gzip", [](const httplib::Request&, httplib::Response& res) {
            // The handler sends plain text; httplib compresses it only because the request accepts
            // gzip.
            res.set_content(std::string(5000, 'g'), "text/plain");
        });
        s.Get("/redirect", [](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect(req.get_param_value("to"));
        });
        m_server.start();
        m_routes.emplace(m_server, std::vector<std::string>{"api." + kSite});
    }

    // Runs a request that is expected to succeed. A failure is reported with its message, but an
    // empty response is returned so that the calling test goes on to its own checks.
    HttpProxyResponse get_ok(HttpProxyArgs args) {
        // The wait callback stores the duration and returns at once, so retries run without delay
        // and m_waits keeps them in order.
        auto result = http_request_task(args, [this](std::chrono::milliseconds d) { m_waits.push_back(d); });
        EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message);
        return result.value_or(HttpProxyResponse{});
    }

    // Returns a marker for a header that was not sent, so that case stays distinct from a header
    // sent with an empty value. httplib compares header names without regard to case, so
    // "x-api-key" also finds "X-API-KEY".
    std::string seen(const std::string& name) {
        std::lock_guard lock(m_mutex);
        auto it = m_seen.find(name);
        return it == m_seen.end() ? std::string("<absent>") : it->second;
    }
    // Headers are a multimap, so a header sent twice counts as 2; seen() alone would show just one
    // of the values.
    std::size_t seen_count(const std::string& name) {
        std::lock_guard lock(m_mutex);
        return m_seen.count(name);
    }

    HttpsServer m_server;
    // Optional because it can be built only after the server has started. Being declared after
    // m_server, it is destroyed first, so the routes go away while the server still exists.
    std::optional<ScopedRoutesAll> m_routes;
    std::mutex m_mutex;
    httplib::Headers m_seen;
    std::string m_body;
    // Raised in the server's handlers and read by the test body, hence atomic.
    std::atomic<int> m_hits{0};
    int m_failures = 0;
    std::vector<std::chrono::milliseconds> m_waits;
};

TEST_F(HttpProxyTransport, DropsPageHeadersAndLetsAcceptAndUserAgentReplaceDefaults) {
    HttpProxyArgs args;
    args.url = "https://" + kApi + "/echo";
    // The map mixes headers the page may not set, an empty value, a value with a line break, a
    // name with a blank and three headers that must get through.
    args.headers = std::map<std::string, std::string>{
        {"Cookie", "a=b"},        {"Host", "evil.com"},      {"Accept-Encoding", "br"},
        {"Origin", "x"},          {"Referer", "y"},          {"X-Empty", ""},
        {"Accept", "text/csv"},   {"User-Agent", "Page/1"},  {"X-Bad", "a\r\nInjected: 1"},
        {"Bad Name", "v"},        {"x-custom", "kept"},
    };
    auto response = get_ok(args);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(seen("Cookie"), "<absent>");
    EXPECT_EQ(seen("Origin"), "<absent>");
    EXPECT_EQ(seen("Referer"), "<absent>");
    EXPECT_EQ(seen("X-Empty"), "<absent>");
    EXPECT_EQ(seen("X-Bad"), "<absent>");
    // If the line break in X-Bad were passed on, the rest of its value would arrive as a header of
    // its own under this name.
    EXPECT_EQ(seen("Injected"), "<absent>");
    EXPECT_EQ(seen("Host"), kApi);
    EXPECT_EQ(seen("Accept-Encoding"), "gzip");
    EXPECT_EQ(seen("Accept"), "text/csv");
    EXPECT_EQ(seen("User-Agent"), "Page/1");
    EXPECT_EQ(seen("x-custom"), "kept");
    EXPECT_EQ(seen("x-api-key"), "<absent>");  // GitHub never gets the backend key
}

TEST_F(HttpProxyTransport, DefaultHeadersAndJsonAnswer) {
    HttpProxyArgs args;
    args.url = "https://" + kApi + "/echo";
    auto response = get_ok(args);
    // With no headers given the proxy supplies its own Accept and User-Agent; the test above shows
    // that page values replace these two.
    EXPECT_EQ(seen("Accept"), "*/*");
    EXPECT_EQ(seen("User-Agent"), "Kestrova/2.0.7");
    EXPECT_EQ(response.status_text, "OK");
    EXPECT_EQ(response.encoding, "utf8");
    EXPECT_EQ(response.body, "{\"ok\":true}");
    EXPECT_EQ(response.headers["content-type"], "application/json; charset=utf-8");
    auto as_json = to_json(response);
    std::vector<std::string> keys;
    // Walking the object checks the order of the keys as well as their names: "status" comes
    // before "body", which a sorted object would turn round.
    for (auto it = as_json.begin(); it != as_json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"status", "statusText", "headers", "body", "encoding"}));
}

TEST_F(HttpProxyTransport, BackendKeyReachesOnlyTheBackendAndIsNotDoubled) {
    ScopedEnv key("KESTROVA_WP_API_KEY", " secret-key ");
    HttpProxyArgs args;
    args.url = "https://api." + kSite + "/echo";
    get_ok(args);
    EXPECT_EQ(seen("x-api-key"), "secret-key");

    // A key given by the page wins over the one from the environment even though its name is
    // written in other letters. The count of 1 shows that it replaces the header instead of being
    // added beside it.
    args.headers = std::map<std::string, std::string>{{"X-API-KEY", "page-key"}};
    get_ok(args);
    EXPECT_EQ(seen_count("x-api-key"), 1u);
    EXPECT_EQ(seen("x-api-key"), "page-key");

    // The page's own key is removed first, so a key seen at the GitHub host could only have been
    // added by the proxy.
    args.headers.reset();
    args.url = "https://" + kApi + "/echo";
    get_ok(args);
    EXPECT_EQ(seen("x-api-key"), "<absent>");
}

TEST_F(HttpProxyTransport, KeyIsDroppedWhenARedirectLeavesTheBackend) {
    ScopedEnv key("KESTROVA_WP_API_KEY", "secret-key");
    HttpProxyArgs args;
    args.url = "https://" + kSite + "/redirect?to=https://" + kApi + "/echo";
    auto response = get_ok(args);
    EXPECT_EQ(response.status, 200);
    // Confirms that the recorded request is the second hop; without it the absent key would prove
    // nothing about the redirect.
    EXPECT_EQ(seen("Host"), kApi);
    EXPECT_EQ(seen("x-api-key"), "<absent>");
}

// The URL rules hold for each redirect target too, but the refusal arrives as IO_ERROR, whereas
// check_proxy_url answers INVALID_URL for a URL given directly.
TEST_F(HttpProxyTransport, RedirectsToForeignHostsOrHttpAreRefused) {
    for (std::string target : std::vector<std::string>{std::string("https://") + testing::kForeignHost + "/echo",
                               "http://" + kApi + "/echo"}) {
        SCOPED_TRACE(target);
        HttpProxyArgs args;
        args.url = "https://" + kApi + "/redirect?to=" + target;
        auto result = http_request_task(args, [](auto) {});
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, "IO_ERROR");
        // "https:" does not start with "http:", because its fifth character is an s, so this test
        // separates the two targets and picks the message that belongs to each.
        EXPECT_NE(result.error().message.find(target.starts_with("http:") ? "Only HTTPS" : "Host is not allowed"),
                  std::string::npos)
            << result.error().message;
    }
}

TEST_F(HttpProxyTransport, GetIsRetriedThreeTimesWithGrowingWaits) {
    m_failures = 2;
    HttpProxyArgs args;
    args.url = "https://" + kApi + "/flaky";
    auto response = get_ok(args);
    EXPECT_EQ(response.body, "fine");
    EXPECT_EQ(m_hits.load(), 3);
    // Three attempts have two gaps between them, and the wait doubles from 250 to 500 ms. No wait
    // follows the successful attempt.
    EXPECT_EQ(m_waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(250),
                                                               std::chrono::milliseconds(500)}));
}

TEST_F(HttpProxyTransport, FailingGetStopsAfterThreeAttemptsAndPostAfterOne) {
    m_failures = 100;
    HttpProxyArgs args;
    args.url = "https://" + kApi + "/flaky";
    auto result = http_request_task(args, [](auto) {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, "IO_ERROR");
    EXPECT_EQ(m_hits.load(), 3);

    // The GET above left the counter at 3; without the reset the POST would bring it to 4 and the
    // check for a single attempt would fail.
    m_hits = 0;
    args.method = "post";
    args.body = "x";
    result = http_request_task(args, [](auto) { ADD_FAILURE() << "POST must not wait for a retry"; });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(m_hits.load(), 1);
}

TEST_F(HttpProxyTransport, BodyEncodings) {
    HttpProxyArgs args;
    args.url = "https://" + kApi + "/echo";
    args.method = "POST";
    // Blanks around the base64 text are tolerated: the server must receive the five bytes "hello".
    args.body = "  aGVsbG8=  ";
    args.body_encoding = "base64";
    EXPECT_EQ(decode_base64_strict(get_ok(args).body).value(), "hello");
    EXPECT_EQ(m_body, "hello");
    // The proxy does not invent a Content-Type when the page gives none.
    EXPECT_EQ(seen("Content-Type"), "<absent>");

    args.body_encoding = "BASE64";  // not the marker: sent as text
    get_ok(args);
    EXPECT_EQ(m_body, "  aGVsbG8=  ");

    int hits_before = m_hits.load();
    args.body_encoding = "base64";
    // Text that cannot be decoded fails the request with the prefix "Invalid request body: ",
    // under the same IO_ERROR code as transport failures.
    args.body = "not*base64";
    auto result = http_request_task(args, [](auto) {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, "IO_ERROR");
    EXPECT_TRUE(result.error().message.starts_with("Invalid request body: ")) << result.error().message;
    EXPECT_EQ(m_hits.load(), hits_before);
}

TEST_F(HttpProxyTransport, AnswerEncodingFollowsContentType) {
    struct Case {
        std::string type, body, encoding;
    };
    // Both the type and the bytes decide. The bytes FF FE are not valid UTF-8, so even text/plain
    // falls back to base64, while "abc" as image/png is base64 although it is plain ASCII. "%2B"
    // stands for the plus sign in "api+json", since a bare plus in a query would be read as a
    // blank.
    const std::vector<Case> cases{
        {"application/json", "{}", "utf8"},
        {"application/vnd.api%2Bjson", "{}", "utf8"},
        {"text/plain", "%FF%FE", "base64"},
        {"image/png", "abc", "base64"},
        {"text/html", "", "utf8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        HttpProxyArgs args;
        args.url = "https://" + kApi + "/text?type=" + c.type + "&body=" + c.body;
        auto response = get_ok(args);
        EXPECT_EQ(response.encoding, c.encoding);
        // The value with non-ASCII bytes reads as empty text, while the tab in the other one
        // survives.
        EXPECT_EQ(response.headers["x-odd"], "");
        EXPECT_EQ(response.headers["x-plain"], "fine\tvalue");
    }
}

// An HTTP error status is not a failure of the task: the result holds a value, with the status and
// body for the caller to judge.
TEST_F(HttpProxyTransport, NotFoundIsAnOrdinaryAnswer) {
    HttpProxyArgs args;
    args.url = "https://" + kApi + "/missing";
    auto response = get_ok(args);
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.status_text, "Not Found");
    EXPECT_EQ(response.body, "nope");
}

TEST_F(HttpProxyTransport, GzipIsAskedForAndDecoded) {
    HttpProxyArgs args;
    args.url = "https://" + kApi + "/gzip";
    auto response = get_ok(args);
    // The header still says gzip although the body has already been unpacked, so a caller must not
    // decode it again.
    EXPECT_EQ(response.headers["content-encoding"], "gzip");
    EXPECT_EQ(response.body, std::string(5000, 'g'));
}

TEST_F(HttpProxyTransport, SixtyFourMebibyteCapExactlyAtAndOneOver) {
    HttpProxyArgs args;
    args.url = "https://" + kApi + "/bytes?n=" + std::to_string(kProxyBodyCap);
    auto response = get_ok(args);
    EXPECT_EQ(response.encoding, "base64");
    // Base64 turns each started group of 3 bytes into 4 characters, and adding 2 before the
    // integer division rounds up: 4 bytes give 6 / 3 * 4 = 8.
    EXPECT_EQ(response.body.size(), (kProxyBodyCap + 2) / 3 * 4);

    args.url = "https://" + kApi + "/bytes?n=" + std::to_string(kProxyBodyCap + 1);
    // One byte over the cap is a final answer. Although this is a GET, the wait callback must not
    // run, unlike after a dropped connection.
    auto result = http_request_task(args, [](auto) { ADD_FAILURE() << "the cap is not retried"; });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, "IO_ERROR");
    EXPECT_EQ(result.error().message, "Response is larger than 64MB.");
}

// The page parses a textual answer on its only thread: those stop at 16 MiB, binary ones do not.
TEST_F(HttpProxyTransport, TextualAnswersStopAtSixteenMebibytes) {
    HttpProxyArgs args;
    // The type parameter makes /bytes answer as JSON; exactly at the text cap the body still
    // passes whole.
    args.url = "https://" + kApi + "/bytes?type=application/json&n=" + std::to_string(http::kTextBodyCap);
    auto response = get_ok(args);
    EXPECT_EQ(response.encoding, "utf8");
    EXPECT_EQ(response.body.size(), http::kTextBodyCap);

    for (const char* type : {"application/json", "text/html"}) {
        SCOPED_TRACE(type);
        args.url = "https://" + kApi + "/bytes?type=" + type + "&n=" + std::to_string(http::kTextBodyCap + 1);
        auto result = http_request_task(args, [](auto) { ADD_FAILURE() << "the cap is not retried"; });
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, "IO_ERROR");
        EXPECT_EQ(result.error().message, "Response is larger than 16MB.");
    }

    // The same size that was just refused as text is accepted without a type, because /bytes then
    // answers as octet-stream and only the larger cap applies.
    args.url = "https://" + kApi + "/bytes?n=" + std::to_string(http::kTextBodyCap + 1);
    EXPECT_EQ(get_ok(args).encoding, "base64");
}

}  // namespace
}  // namespace kestrova
