/*
 * The tests cover the HTTP client's text helpers, its test hooks and its transport over real TLS
 * connections to a local server. The fixture's routes delay, gather or redirect requests, so a
 * test can decide what the client meets and when. Tests about idle sessions give the client a
 * clock they move by hand, while those about time-outs and cancelling run in real time. Server
 * threads and test threads share a few members of the fixture, mostly under one mutex.
 */
#include "core/http_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "kestrova/build_settings.hpp"
#include "support/https_server.hpp"

namespace kestrova::http {
namespace {

using namespace std::chrono_literals;
using kestrova::testing::HttpsServer;
using kestrova::testing::ScopedEnv;
using kestrova::testing::ScopedRoutesAll;

TEST(HttpText, StatusLinesQueryAndHeaderChecks) {
    EXPECT_EQ(status_line(404), "404 Not Found");
    EXPECT_EQ(status_line(403), "403 Forbidden");
    EXPECT_EQ(status_line(599), "599 <unknown status code>");
    EXPECT_EQ(reason_phrase(299), "");

    // With no parameters the URL stays untouched, without a bare "?" at its end.
    EXPECT_EQ(append_query("https://h/p", {}), "https://h/p");
    // Repeated names are all kept in the order given, and values are form-encoded, so a space
    // becomes "+".
    EXPECT_EQ(append_query("https://h/p", {{"a", "two words"}, {"g", "1.15.7"}, {"g", "x&y=z"}}),
              "https://h/p?a=two+words&g=1.15.7&g=x%26y%3Dz");
    EXPECT_EQ(append_query("https://h/p?gameId=1", {{"b", "2"}}), "https://h/p?gameId=1&b=2");
    // A path segment needs "%20" for a space, since "+" is literal there, and an escaped slash
    // keeps the value from splitting into two segments.
    EXPECT_EQ(encode_path_segment("a b/c%"), "a%20b%2Fc%25");

    EXPECT_TRUE(is_header_name("X-Api-Key"));
    EXPECT_FALSE(is_header_name("Bad Name"));
    EXPECT_FALSE(is_header_name("a:b"));
    EXPECT_FALSE(is_header_name(""));
    EXPECT_TRUE(is_header_value("a\tb c"));
    // The explicit length of 3 keeps the NUL inside the string; built from the bare literal it
    // would end after "a". A line break in a value would start a new header line.
    for (std::string bad : std::vector<std::string>{"a\rb", "a\nb", std::string("a\0b", 3), "a\x7f"})
        EXPECT_FALSE(is_header_value(bad));
}

TEST(HttpTestHooks, ReleaseBuildIgnoresTheVariables) {
    ScopedEnv ca("KESTROVA_TEST_CA_FILE", "/tmp/ca.pem");
    ScopedEnv to("KESTROVA_TEST_CONNECT_TO", "a.example:443:127.0.0.1:1, b.example:443:127.0.0.1:2");
    // The flag is passed in, so one build can check both behaviours with the same variables set.
    TestHooks off = read_test_hooks(false);
    EXPECT_TRUE(off.ca_file.empty());
    EXPECT_TRUE(off.connect_to.empty());
    TestHooks on = read_test_hooks(true);
    EXPECT_EQ(on.ca_file, "/tmp/ca.pem");
    // The list is split at the comma and the space after it is dropped.
    EXPECT_EQ(on.connect_to,
              (std::vector<std::string>{"a.example:443:127.0.0.1:1", "b.example:443:127.0.0.1:2"}));
}

TEST(HttpTestHooks, ThisTestBuildHonoursThem) {
    // The transport tests below depend on this: without the hooks the client would ignore the
    // variable naming the test authority and reject the local server's certificate.
    EXPECT_TRUE(build::kTestHooks);
}

// Each test gets its own server, routes and counters. The handlers run on server threads and use
// the fixture's members through this, so they must have ended before those members are destroyed.
// m_pause_mutex guards m_ending and m_gathered, and a change to either wakes the waiters through
// m_pause_end.
class HttpClientTransport : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& s = m_server.server();
        // Head after `head` ms, then the body in two halves `gap` ms apart.
        s.Get("/slow", [this](const httplib::Request& req, httplib::Response& res) {
            // Both parameters have to be in the URL, as std::stoi throws on an empty text.
            auto head = std::chrono::milliseconds(std::stoi(req.get_param_value("head")));
            auto gap = std::chrono::milliseconds(std::stoi(req.get_param_value("gap")));
            pause(head);
            // The server calls this provider until done is signalled. The call at offset 0 writes
            // ten bytes at once; the call at offset 10 waits for the gap, writes ten more and ends
            // the body at 20 bytes.
            res.set_chunked_content_provider("application/octet-stream",
                                             [this, gap](std::size_t offset, httplib::DataSink& sink) {
                                                 if (offset > 0) pause(gap);
                                                 sink.write("0123456789", 10);
                                                 if (offset > 0) sink.done();
                                                 return true;
                                             });
        });
        s.Get("/warm",
              [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
        // Answers once `n` requests to it have arrived since the test began.
        s.Get("/gather", [this](const httplib::Request& req, httplib::Response& res) {
            const int wanted = std::stoi(req.get_param_value("n"));
            std::unique_lock lock(m_pause_mutex);
            // The count is never reset within a test, so a later burst has to add the earlier
            // arrivals to its own number: three requests after six wait for 9.
            ++m_gathered;
            m_pause_end.notify_all();
            // The limit of 10 s keeps a test from hanging when too few requests arrive; the answer
            // is the same "ok" either way.
            m_pause_end.wait_for(lock, 10s, [&] { return m_ending || m_gathered >= wanted; });
            res.set_content("ok", "text/plain");
        });
        s.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
        s.Get("/to", [](const httplib::Request& req, httplib::Response& res) {
            // The target is passed on as given, so a test can name a relative path, another host
            // or plain http.
            res.set_redirect(req.get_param_value("u"));
        });
        s.Get("/headers", [this](const httplib::Request& req, httplib::Response& res) {
            // An absent header reads as an empty text, which also overwrites the value an earlier
            // request left here.
            m_authorization = req.get_header_value("Authorization");
            res.set_content("ok", "text/plain");
        });
        m_server.start();
        // The routes are set up from the started server, which is why the member is an optional
        // filled in here.
        m_routes.emplace(m_server);
    }

    // The server's delays end early once the test is over, so stopping it does not wait for them;
    // it stops here, while the members its handlers use still exist.
    void TearDown() override {
        {
            // Setting the flag under the mutex keeps a handler from missing the wake-up between
            // testing the flag and going to sleep.
            std::lock_guard lock(m_pause_mutex);
            m_ending = true;
            m_pause_end.notify_all();
        }
        m_server.stop();
    }
    void pause(std::chrono::milliseconds duration) {
        std::unique_lock lock(m_pause_mutex);
        // The predicate makes the wait continue after a wake-up meant for others, such as an
        // arrival at "/gather", so the delay is cut short only by the end of the test.
        m_pause_end.wait_for(lock, duration, [this] { return m_ending; });
    }

    // Members are destroyed in reverse order, so the server would outlive the mutex and condition
    // variable below it; TearDown therefore stops it first.
    HttpsServer m_server;
    std::optional<ScopedRoutesAll> m_routes;
    std::string m_authorization;
    std::mutex m_pause_mutex;
    std::condition_variable m_pause_end;
    bool m_ending = false;
    int m_gathered = 0;
    std::string m_host = std::string(build::kGithubApiHost);
};

TEST_F(HttpClientTransport, HeadThenBodyTimeoutRestartsWhenTheHeadArrives) {
    // Keep one warm connection so the phases measure the server's delays, not connecting on a busy machine.
    m_server.server().set_keep_alive_max_count(10);
    m_server.server().set_keep_alive_timeout(1);
    Client& client = *build_http_client().value();
    Request request;
    request.url = "https://" + m_host + "/warm";
    ASSERT_TRUE(client.fetch(request).has_value());
    request.url = "https://" + m_host + "/slow?head=850&gap=850";
    request.timeout = 1600ms;
    request.timeout_mode = TimeoutMode::HeadThenBody;
    // 850 ms to the head, then 850 ms of body: each phase fits in 1.6 s although the whole never can
    // (the server's delays are lower bounds). Each phase keeps 750 ms for a busy machine's scheduling.
    auto ok = client.fetch(request);
    ASSERT_TRUE(ok.has_value()) << ok.error().error.message;
    EXPECT_EQ(ok->body, "01234567890123456789");

    // The same exchange now has one budget for everything: 850 ms and 850 ms make at least 1700
    // ms, which is over 1600 ms.
    request.timeout_mode = TimeoutMode::WholeExchange;
    auto whole = client.fetch(request);
    ASSERT_FALSE(whole.has_value());
    EXPECT_EQ(whole.error().kind, FailureKind::Timeout);

    request.timeout_mode = TimeoutMode::HeadThenBody;
    // The head comes at once and the second half of the body after 3200 ms, twice the limit, so
    // only the body phase can run out.
    request.url = "https://" + m_host + "/slow?head=0&gap=3200";
    auto slow_body = client.fetch(request);
    ASSERT_FALSE(slow_body.has_value());
    EXPECT_EQ(slow_body.error().kind, FailureKind::Timeout);
    EXPECT_NE(slow_body.error().error.message.find("timed out"), std::string::npos);
}

// The listing holds a descriptor of its own while it runs, but every call counts it alike, so two
// results can still be compared.
std::size_t open_descriptors() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

// A burst leaves a few idle sessions per host, not one per request; they close once idle for their
// lifetime, the one used last going last, and the descriptors they held come back.
TEST_F(HttpClientTransport, IdleSessionsAreTrimmedToAFewPerHostThenClosed) {
    using Clock = std::chrono::steady_clock;
    // The client's copy of the clock function shares ownership of this time, and the atomic lets
    // the calling threads read it safely while it is set elsewhere. It moves only when the test
    // stores a new value.
    auto at = std::make_shared<std::atomic<Clock::time_point>>(Clock::now());
    SessionPolicy policy;
    policy.idle_per_host = 2;
    policy.idle_lifetime = 30s;
    // Without the janitor, the expiry steps below are driven by the test's own trim_idle calls.
    policy.janitor = false;
    policy.now = [at] { return at->load(); };
    // Counted before the client exists, so whatever the client opens has to be given back by the
    // end.
    const std::size_t before = open_descriptors();
    Client client(policy);
    // Every request is held until `gathered` have arrived in total, which forces `count` of them
    // to be under way together. Otherwise one connection could serve several callers in turn and
    // fewer sessions would be left over.
    auto burst = [&](const std::string& host, int count, int gathered) {
        std::atomic<int> answered{0};
        std::vector<std::thread> callers;
        for (int i = 0; i < count; ++i) {
            callers.emplace_back([&] {
                Request request;
                request.url = "https://" + host + "/gather?n=" + std::to_string(gathered);
                request.timeout = 10s;
                if (client.fetch(request)) ++answered;
            });
        }
        for (auto& caller : callers) caller.join();
        return answered.load();
    };
    const std::string other = "raw.githubusercontent.com";
    ASSERT_EQ(burst(m_host, 6, 6), 6);
    ASSERT_EQ(burst(other, 3, 9), 3);
    // Six and three sessions are each cut to two, which makes four; host names are then matched
    // without regard to case.
    EXPECT_EQ(client.idle_sessions(), 4u);
    EXPECT_EQ(client.idle_sessions("API.GitHub.com"), 2u);
    EXPECT_EQ(client.idle_sessions(other), 2u);

    // At 20 s one session of the first host is used again, while the other three have been idle
    // since 0 s.
    at->store(at->load() + 20s);
    Request again;
    again.url = "https://" + m_host + "/warm";
    ASSERT_TRUE(client.fetch(again).has_value());
    EXPECT_EQ(client.idle_sessions(m_host), 2u) << "the request did not reuse an idle session of its host";

    // The clock stands at 20 s, so this asks about 29.999 s, just short of the 30 s lifetime. At
    // exactly 30 s the three untouched sessions close, and the one used at 20 s goes by the 50 s
    // call.
    client.trim_idle(at->load() + 10s - 1ms);
    EXPECT_EQ(client.idle_sessions(), 4u) << "a session closed before its idle lifetime";
    client.trim_idle(at->load() + 10s);
    EXPECT_EQ(client.idle_sessions(m_host), 1u);
    EXPECT_EQ(client.idle_sessions(other), 0u);
    client.trim_idle(at->load() + 30s);
    EXPECT_EQ(client.idle_sessions(), 0u);
    // The server closes its side of each connection as it answers; its threads may still be at it.
    const auto deadline = Clock::now() + 5s;
    while (open_descriptors() > before && Clock::now() < deadline) std::this_thread::yield();
    EXPECT_LE(open_descriptors(), before);
}

// Idle sessions of all hosts together stay within their total as well (each holds descriptors):
// the one idle longest closes first.
TEST_F(HttpClientTransport, IdleSessionsStayWithinTheirTotalAcrossHosts) {
    using Clock = std::chrono::steady_clock;
    auto at = std::make_shared<std::atomic<Clock::time_point>>(Clock::now());
    SessionPolicy policy;
    policy.idle_per_host = 2;
    // Two hosts with two sessions each would keep four, so a total of three is what decides here.
    policy.idle_total = 3;
    policy.janitor = false;
    policy.now = [at] { return at->load(); };
    Client client(policy);
    auto burst = [&](const std::string& host, int count, int gathered) {
        std::vector<std::thread> callers;
        for (int i = 0; i < count; ++i) {
            callers.emplace_back([&] {
                Request request;
                request.url = "https://" + host + "/gather?n=" + std::to_string(gathered);
                request.timeout = 10s;
                (void)client.fetch(request);
            });
        }
        for (auto& caller : callers) caller.join();
    };
    const std::string other = "raw.githubusercontent.com";
    burst(m_host, 2, 2);
    ASSERT_EQ(client.idle_sessions(m_host), 2u);
    // The step of one second makes the first host's sessions clearly the older ones.
    at->store(at->load() + 1s);
    // Two requests have already been counted, so these two wait for a total of four.
    burst(other, 2, 4);
    EXPECT_EQ(client.idle_sessions(), 3u);
    EXPECT_EQ(client.idle_sessions(m_host), 1u) << "the newer sessions closed before the older one";
    EXPECT_EQ(client.idle_sessions(other), 2u);
}

// A transfer its caller calls off stops while the host still holds it, and is not a time-out.
TEST_F(HttpClientTransport, ACalledOffTransferStopsUnderWay) {
    Client& client = *build_http_client().value();
    std::atomic<bool> cancelled{false};
    // The flag is set only after the request has reached the server, so the call-off meets a
    // transfer under way and not one still to be sent. The 10 s limit lets the thread end, and the
    // join return, even if nothing arrives.
    std::thread caller_gone([&] {
        std::unique_lock lock(m_pause_mutex);
        m_pause_end.wait_for(lock, 10s, [&] { return m_gathered >= 1; });
        cancelled = true;
    });
    Request request;
    request.url = "https://" + m_host + "/gather?n=2";  // held until the test ends
    request.timeout = 60s;
    // The client gets a pointer, so the flag has to outlive the fetch.
    request.cancelled = &cancelled;
    const auto sent = std::chrono::steady_clock::now();
    auto answer = client.fetch(request);
    caller_gone.join();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, FailureKind::Cancelled);
    // Left alone, the handler would answer after 10 s, so a return within 9 s has to come from the
    // call-off.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 9s) << "the transfer ran on after it was called off";
}

TEST_F(HttpClientTransport, RedirectLimitsAndHttpsOnly) {
    Client& client = *build_http_client().value();
    Request request;
    request.url = "https://" + m_host + "/loop";
    auto loop = client.fetch(request);
    ASSERT_FALSE(loop.has_value());
    EXPECT_EQ(loop.error().kind, FailureKind::Redirect);
    EXPECT_NE(loop.error().error.message.find("too many redirects"), std::string::npos);

    // The host stays the same and only the scheme drops to http, which is enough for the redirect
    // to be refused.
    request.url = "https://" + m_host + "/to?u=http://" + m_host + "/headers";
    auto plain = client.fetch(request);
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error().kind, FailureKind::Redirect);
}

TEST_F(HttpClientTransport, SensitiveHeadersStayOnTheirHost) {
    Client& client = *build_http_client().value();
    Request request;
    request.sensitive_headers = {{"Authorization", "Bearer t"}};
    // A relative target stays on the host, so the header goes along.
    request.url = "https://" + m_host + "/to?u=/headers";
    ASSERT_TRUE(client.fetch(request).has_value());
    EXPECT_EQ(m_authorization, "Bearer t");

    // The second host is served by the same handler, so the empty value shows that the request
    // arrived without the header.
    request.url = "https://" + m_host + "/to?u=https://" + std::string(build::kGithubWebHost) + "/headers";
    ASSERT_TRUE(client.fetch(request).has_value());
    EXPECT_EQ(m_authorization, "");
}

TEST_F(HttpClientTransport, UntrustedCertificateFailsWithoutTheTestCa) {
    // The variable is cleared before the client is built; the certificate then has no trusted
    // issuer, and the failed handshake counts as a connection failure.
    ScopedEnv no_ca("KESTROVA_TEST_CA_FILE", nullptr);
    Client& client = *build_http_client().value();
    Request request;
    request.url = "https://" + m_host + "/headers";
    auto result = client.fetch(request);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, FailureKind::Connect);
}

}  // namespace
}  // namespace kestrova::http
