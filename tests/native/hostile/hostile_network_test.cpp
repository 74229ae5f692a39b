// Hostile input through the network and the command channel: a hostile server, a host that never
// answers, hostile page arguments and a keyring that waits on a prompt.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "app/command_lanes.hpp"
#include "app/handle_invoke.hpp"
#include "core/persistent_state.hpp"
#include "core/shell_channel.hpp"
#include "core/web_process_recovery.hpp"
#include "kestrova/build_settings.hpp"
#include "services/account/accounts.hpp"
#include "services/account/token_store.hpp"
#include "services/addons/zip_download.hpp"
#include "services/network/github.hpp"
#include "support/command_channel.hpp"
#include "support/gate.hpp"
#include "support/https_server.hpp"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using testing::Gate;
using testing::HttpsServer;
using testing::ScopedEnv;
using testing::ScopedRoutesAll;
using testing::TempDir;

// Answers that arrive from workers, by call number.
class Answers {
  public:
    InvokeResolver resolver(int id) {
        return [this, id](InvokeReply reply) {
            std::lock_guard lock(m_mutex);
            m_replies.emplace(id, std::move(reply));
            m_arrived.notify_all();
        };
    }
    std::optional<InvokeReply> wait_for(int id, std::chrono::milliseconds limit = 20s) {
        std::unique_lock lock(m_mutex);
        if (!m_arrived.wait_for(lock, limit, [&] { return m_replies.contains(id); })) return std::nullopt;
        return m_replies.at(id);
    }
    std::size_t count() {
        std::lock_guard lock(m_mutex);
        return m_replies.size();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::map<int, InvokeReply> m_replies;
};

// ---------------------------------------------------------------------------------------------
// Archive downloads from a hostile server

class HostileDownloads : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& s = m_server.server();
        s.Get("/ok.zip", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("PK\x03\x04 new", "application/zip");
        });
        s.Get("/to-foreign", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(std::string("https://") + testing::kForeignHost + "/ok.zip");
        });
        // Announces more than the cap, then sends a little.
        s.Get("/announced-huge", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(5000, "application/zip",
                                     [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;
                                         sink.write("PK", 2);
                                         return true;
                                     });
        });
        // No length: only the bytes themselves tell it is too large.
        s.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/zip", [](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= 400000) {
                    sink.done();
                    return true;
                }
                const std::string piece = offset == 0 ? "PK" + std::string(99998, 'z') : std::string(100000, 'z');
                sink.write(piece.data(), piece.size());
                return true;
            });
        });
        // Starts the body, then stalls until the test ends.
        s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/zip", [this](std::size_t offset, httplib::DataSink& sink) {
                if (offset == 0) {
                    sink.write("PK\x03\x04", 4);
                    return true;
                }
                (void)m_stall.pass();
                return false;
            });
        });
        s.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(100000, "application/zip",
                                     [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;
                                         sink.write("PK\x03\x04", 4);
                                         return true;
                                     });
        });
        m_server.start();
        m_routes.emplace(m_server);
    }
    void TearDown() override { m_stall.open(); }

    std::filesystem::path folder() const { return m_home / "data" / "com.kestrova.app"; }

    TempDir m_home;
    ScopedEnv m_data{"XDG_DATA_HOME", (m_home / "data").c_str()};
    HttpsServer m_server;
    std::optional<ScopedRoutesAll> m_routes;
    Gate m_stall;
    NullEventSink m_events;
};

TEST_F(HostileDownloads, RefusedOrFailedDownloadsLeaveTheEarlierFileAndNothingElse) {
    const std::string cdn = "https://media.forgecdn.net";
    struct Case {
        std::string what;
        std::string url;
        DownloadLimits limits;
        std::string code;
        std::string message_part;
    };
    const DownloadLimits normal;
    const Case cases[] = {
        {"host outside the allow-list", std::string("https://") + testing::kForeignHost + "/ok.zip", normal,
         "INVALID_URL", "Host is not allowed: files.example.test"},
        {"redirect to a host outside the allow-list", cdn + "/to-foreign", normal, "IO_ERROR",
         "Host is not allowed: files.example.test"},
        {"announced length over the cap", cdn + "/announced-huge", {4999, 180s}, "IO_ERROR",
         "Download is larger than 2GB."},
        {"streamed body over the cap", cdn + "/endless", {250000, 180s}, "IO_ERROR", "Download is larger than 2GB."},
        {"stalled body", cdn + "/stall", {kDownloadBodyCap, 1500ms}, "IO_ERROR", "timed out"},
        {"body cut short", cdn + "/cut", normal, "IO_ERROR", "error reading response body"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directories(folder());
        testing::write_file(folder() / "Addon.zip", "PK old");
        auto result = download_zip_from_url({c.url, "Addon.zip", "p"}, m_events, std::chrono::steady_clock::now,
                                            c.limits);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, c.code);
        EXPECT_NE(result.error().message.find(c.message_part), std::string::npos) << result.error().message;
        EXPECT_EQ(testing::names_in(folder()), std::vector<std::string>{"Addon.zip"});
        EXPECT_EQ(testing::read_file(folder() / "Addon.zip"), "PK old");
    }

    // The cap is on the body: one exactly at it is stored, over the earlier file.
    auto exact = download_zip_from_url({cdn + "/ok.zip", "Addon.zip", std::nullopt}, m_events,
                                       std::chrono::steady_clock::now, {8, 180s});
    ASSERT_TRUE(exact.has_value()) << exact.error().message;
    EXPECT_EQ(testing::read_file(folder() / "Addon.zip"), "PK\x03\x04 new");
    EXPECT_EQ(testing::names_in(folder()), std::vector<std::string>{"Addon.zip"});
}

// ---------------------------------------------------------------------------------------------
// A host that never answers

struct Channel : testing::CommandChannel {
    Answers answers;

    explicit Channel(std::size_t workers, RuntimeSeams seams = {})
        : CommandChannel(std::in_place, workers, AsyncRuntime::kDefaultNetworkThreads, std::move(seams)) {}
    ~Channel() { runtime.wait_idle(); }

    void call(int id, std::string name, json arguments) {
        ASSERT_TRUE(handle_invoke(Invocation{std::move(name), std::move(arguments), false, answers.resolver(id)},
                                  environment));
    }
};

// A server on every allowed host (and `extra_hosts`) whose /hang answers only once the gate opens
// and whose /ok answers at once, with a data folder of its own. It has a handler thread for each of
// `hung_calls` and a few more, so a call that waits does so in the program, not in the server.
struct HangingServer {
    explicit HangingServer(const std::vector<std::string>& extra_hosts = {}, std::size_t hung_calls = 16) {
        server.server().new_task_queue = [hung_calls] { return new httplib::ThreadPool(hung_calls + 16); };
        server.server().Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
            (void)hung.pass();
            res.set_content("late", "text/plain");
        });
        server.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{\"fine\":true}", "application/json");
        });
        server.server().Get("/ok.zip", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("PK\x03\x04 fine", "application/zip");
        });
        server.start();
        routes.emplace(server, extra_hosts);
    }
    TempDir home;
    ScopedEnv data{"XDG_DATA_HOME", (home / "data").c_str()};
    Gate hung;
    HttpsServer server;
    std::optional<ScopedRoutesAll> routes;
};

// Opens the gate when a test ends early, so the channel's hung calls end before it waits for them.
struct OpenAtEnd {
    Gate& gate;
    ~OpenAtEnd() { gate.open(); }
};

// 200 requests hang at one host. Only the host's limit of them are in flight (the rest wait in its
// lane), they hold none of the pool's few workers, and other hosts, downloads from the host and the
// page's file commands answer at once; a new request to that host waits its turn and answers once
// the host does.
TEST(HostileHosts, HungRequestsHoldUpOnlyTheirOwnHostsLane) {
    constexpr int kHung = 200;
    constexpr int kLimit = static_cast<int>(kHostRequestLimit);
    HangingServer hanging({}, kHung);
    Gate& hung = hanging.hung;
    const auto addons = hanging.home.path() / "wow/Interface/AddOns";
    std::filesystem::create_directories(addons / "Bagnon");
    std::filesystem::create_directories(hanging.home.path() / "wow/Data");

    Channel channel(2);
    OpenAtEnd open_at_end{hung};
    const std::string hung_host = "https://raw.githubusercontent.com";
    for (int id = 0; id < kHung; ++id) {
        channel.call(id, "http_request", {{"url", hung_host + "/hang"}, {"timeoutMs", 300000u}});
    }
    ASSERT_TRUE(hung.wait_for_waiting(kLimit)) << "only " << hung.waiting() << " hung requests went out";

    struct Case {
        std::string what;
        std::string command;
        json arguments;
    };
    const std::string site = "https://" + std::string(build::kSiteHost);
    const Case cases[] = {
        {"another host", "http_request", {{"url", "https://api.github.com/ok"}}},
        {"another host of the same domain", "http_request", {{"url", "https://objects.githubusercontent.com/ok"}}},
        {"a download", "download_zip_from_url", {{"url", site + "/ok.zip"}, {"fileName", "Addon.zip"}}},
        {"a file command", "fs_read_dir", {{"directoryPath", addons.string()}}},
    };
    int next_id = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        channel.call(++next_id, c.command, c.arguments);
        const auto answer = channel.answers.wait_for(next_id);
        ASSERT_TRUE(answer.has_value()) << "the call waited behind the hung requests";
        EXPECT_TRUE(answer->ok) << answer->payload.dump();
        if (c.command == "http_request") {
            EXPECT_EQ(answer->payload["body"], "{\"fine\":true}");
        }
    }
    EXPECT_EQ(hung.waiting(), kLimit) << "more requests in flight to the host than its limit";
    channel.call(999, "http_request", {{"url", hung_host + "/ok"}, {"timeoutMs", 300000u}});
    EXPECT_FALSE(channel.answers.wait_for(999, 0ms).has_value());

    hung.open();
    for (int id = 0; id < kHung; ++id) {
        auto late = channel.answers.wait_for(id);
        ASSERT_TRUE(late.has_value()) << id;
        EXPECT_EQ(late->payload["body"], "late");
    }
    const auto next = channel.answers.wait_for(999);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->payload["body"], "{\"fine\":true}");
}

// A host holds at most its limit of requests in flight. A request beyond it waits, and its time-out
// counts from the call: it answers as timed out when its time-out ends, while another host of the
// same allowed domain never waits at all.
TEST(HostileHosts, WaitingBehindAHungHostCountsAgainstTheTimeOut) {
    constexpr int kLimit = static_cast<int>(kHostRequestLimit);
    HangingServer hanging({"hung.githubusercontent.com", "avatars.githubusercontent.com"}, kHostRequestLimit);
    Gate& hung = hanging.hung;

    Channel channel(2);
    OpenAtEnd open_at_end{hung};
    for (int id = 0; id < kLimit; ++id) {
        channel.call(id, "http_request", {{"url", "https://hung.githubusercontent.com/hang"}, {"timeoutMs", 300000u}});
    }
    ASSERT_TRUE(hung.wait_for_waiting(kLimit));
    channel.call(5000, "http_request", {{"url", "https://hung.githubusercontent.com/ok"}, {"timeoutMs", 60000u}});
    channel.call(5001, "http_request", {{"url", "https://hung.githubusercontent.com/ok"}, {"timeoutMs", 60000u}, {"method", 5}});
    channel.call(6000, "http_request", {{"url", "https://avatars.githubusercontent.com/ok"}});

    const auto other = channel.answers.wait_for(6000);
    ASSERT_TRUE(other.has_value()) << "another host waited behind the hung one";
    EXPECT_EQ(other->payload["body"], "{\"fine\":true}");
    EXPECT_FALSE(channel.answers.wait_for(5000, 0ms).has_value());

    // The clock stands in: a minute after the call the waiting request is due.
    channel.runtime.expire_waiting(AsyncRuntime::Clock::now() + 61s);
    const auto late = channel.answers.wait_for(5000);
    ASSERT_TRUE(late.has_value()) << "the waiting request outlived its time-out";
    EXPECT_EQ(late->payload, (json{{"code", "IO_ERROR"},
                                   {"message", "error sending request for url (https://hung.githubusercontent.com/ok): "
                                               "operation timed out"}}));
    // A call the channel refuses keeps its own answer.
    const auto refused = channel.answers.wait_for(5001);
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(refused->payload.is_string()) << refused->payload.dump();
    EXPECT_EQ(hung.waiting(), kLimit);
    hung.open();
}

// Archive downloads that trickle for minutes fill only their own room of the host, and requests
// that hang hold none of it: the other kind of traffic to that host (a search, an install's
// look-up, an install's download) never queues behind them.
TEST(HostileHosts, DownloadsAndRequestsOfOneHostNeverQueueBehindEachOther) {
    const std::string site = "https://" + std::string(build::kSiteHost);
    auto download = [&](const std::string& path, int id) {
        const std::string url = site + path + (path == "/ok" ? ".zip" : "");
        return json{{"url", url}, {"fileName", "Addon" + std::to_string(id) + ".zip"}};
    };
    auto request = [&](const std::string& path, int) { return json{{"url", site + path}}; };
    constexpr int kFlood = 50;
    struct Case {
        std::string what;
        std::string flood;
        std::function<json(const std::string&, int)> flood_args;
        std::string next;
        std::function<json(const std::string&, int)> next_args;
        int in_flight;  // how many of the flood the host serves at once
    };
    const Case cases[] = {
        {"50 trickling downloads, then a request", "download_zip_from_url", download, "http_request", request,
         static_cast<int>(kHostDownloadLimit)},
        {"50 hung requests, then a download", "http_request", request, "download_zip_from_url", download,
         std::min(kFlood, static_cast<int>(kHostRequestLimit))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HangingServer hanging({}, kFlood);
        Gate& hung = hanging.hung;
        Channel channel(16);
        OpenAtEnd open_at_end{hung};
        for (int id = 0; id < kFlood; ++id) channel.call(id, c.flood, c.flood_args("/hang", id));
        ASSERT_TRUE(hung.wait_for_waiting(c.in_flight));

        channel.call(100, c.next, c.next_args("/ok", 100));
        const auto next = channel.answers.wait_for(100);
        const int held = hung.waiting();
        hung.open();
        ASSERT_TRUE(next.has_value()) << "the call queued behind the other traffic of its host";
        EXPECT_TRUE(next->ok) << next->payload.dump();
        EXPECT_EQ(held, c.in_flight) << "the flood took another room than its own";
        for (int id = 0; id < kFlood; ++id) ASSERT_TRUE(channel.answers.wait_for(id).has_value()) << id;
    }
}

// Downloads that trickle can hold every worker the pool may grow to; the page's file commands,
// which run on the pool too, still answer.
TEST(HostileHosts, FileCommandsNeverWaitForWorkersHeldByHungDownloads) {
    HangingServer hanging;
    Gate& hung = hanging.hung;
    const auto addons = hanging.home.path() / "wow/Interface/AddOns";
    std::filesystem::create_directories(addons / "Bagnon");
    std::filesystem::create_directories(hanging.home.path() / "wow/Data");
    const std::string site = "https://" + std::string(build::kSiteHost);

    Channel channel(4);
    for (int id = 0; id < 8; ++id) {
        channel.call(id, "download_zip_from_url",
                     {{"url", site + "/hang"}, {"fileName", "Addon" + std::to_string(id) + ".zip"}});
    }
    ASSERT_TRUE(hung.wait_for_waiting(4));
    channel.call(100, "fs_read_dir", {{"directoryPath", addons.string()}});
    const auto listing = channel.answers.wait_for(100);
    hung.open();
    ASSERT_TRUE(listing.has_value()) << "the file command waited for a worker held by a hung host";
    EXPECT_EQ(listing->payload, json({"Bagnon"}));
}

// When the system refuses every new thread, an async command answers a clear error at once instead
// of aborting the program or waiting for ever; the file lane and the host's lane go on.
TEST(HostileHosts, ACommandNoThreadCanRunAnswersAClearError) {
    TempDir home;
    RuntimeSeams seams;
    seams.start_thread = [](std::function<void()>) -> std::expected<std::thread, std::string> {
        return std::unexpected(std::string("Resource temporarily unavailable"));
    };
    Channel channel(2, seams);
    const json refused = {{"code", "IO_ERROR"},
                          {"message", "task failed: the system refused a thread to run it (Resource temporarily unavailable)"}};
    const std::pair<std::string, json> calls[] = {
        {"http_request", {{"url", "https://raw.githubusercontent.com/ok"}}},
        {"http_request", {{"url", "https://raw.githubusercontent.com/ok"}}},
        {"fs_read_dir", {{"directoryPath", home.path().string()}}},
        {"fs_read_dir", {{"directoryPath", home.path().string()}}},
        {"check_wow_version", {{"filePath", (home.path() / "Wow.exe").string()}}},
    };
    int id = 0;
    for (const auto& [command, arguments] : calls) {
        SCOPED_TRACE(command);
        channel.call(++id, command, arguments);
        const auto answer = channel.answers.wait_for(id, 0ms);
        ASSERT_TRUE(answer.has_value()) << "the call was not answered at once";
        EXPECT_FALSE(answer->ok);
        EXPECT_EQ(answer->payload, refused);
    }
}

TEST(HostileHosts, LanesFollowTheHost) {
    const CommandDefinition* http = match_command("http_request");
    const CommandDefinition* download = match_command("download_zip_from_url");
    const CommandDefinition* zipball = match_command("github_download_zipball");
    const CommandDefinition* inspect = match_command("github_inspect_repo");
    ASSERT_NE(http, nullptr);
    ASSERT_NE(download, nullptr);
    ASSERT_NE(zipball, nullptr);
    ASSERT_NE(inspect, nullptr);
    struct Case {
        const CommandDefinition* command;
        std::string url;
        std::optional<std::string> lane;
    };
    const Case cases[] = {
        {http, "https://a.b.githubusercontent.com/x", "host:a.b.githubusercontent.com"},
        {http, "https://Other.githubusercontent.com./x", "host:other.githubusercontent.com"},
        {download, "https://MEDIA.forgecdn.net./f.zip", "download:media.forgecdn.net"},
        {http, "https://media.forgecdn.net/f.zip", "host:media.forgecdn.net"},
        {zipball, "", "download:" + std::string(build::kGithubApiHost)},
        {inspect, "", "host:" + std::string(build::kGithubApiHost)},
        {http, "https://files.example.test/x", std::nullopt},  // refused before any network
        {http, "http://api.github.com/x", std::nullopt},
    };
    for (const auto& c : cases) {
        auto lane = command_lane(*c.command, {{"url", c.url}});
        EXPECT_EQ(lane ? std::optional(lane->key) : std::nullopt, c.lane) << c.url;
        if (!lane) continue;
        // Requests wait on the network in a room of their own; downloads share the pool.
        const bool request = lane->key.starts_with("host:");
        EXPECT_EQ(lane->room, request ? AsyncRuntime::Room::Network : AsyncRuntime::Room::Shared) << c.url;
        EXPECT_EQ(lane->limit, request ? kHostRequestLimit : kHostDownloadLimit) << c.url;
    }
}

// An inspection the cache answers needs no network, so it never waits behind held requests to
// the host (nor times out there); one the cache lacks takes its turn.
TEST(HostileHosts, ACachedInspectionSkipsTheHostQueue) {
    const CommandDefinition* inspect = match_command("github_inspect_repo");
    ASSERT_NE(inspect, nullptr);
    const auto now = std::chrono::steady_clock::now();
    RepoInspectionCache::global().store("cached-owner/cached-repo",
                                        RepoInspection{"cached-owner", "cached-repo", "main", {"main"}}, now);
    const json cached{{"owner", "Cached-Owner"}, {"repo", "cached-repo"}};
    const json uncached{{"owner", "cached-owner"}, {"repo", "other-repo"}};
    EXPECT_FALSE(command_lane(*inspect, cached, now).has_value());
    ASSERT_TRUE(command_lane(*inspect, uncached, now).has_value());
    EXPECT_EQ(command_lane(*inspect, uncached, now)->key, "host:" + std::string(build::kGithubApiHost));
    // Once stale, the cache no longer answers and the call queues again.
    EXPECT_TRUE(command_lane(*inspect, cached, now + RepoInspectionCache::kFreshFor + std::chrono::seconds(1)).has_value());
}

// ---------------------------------------------------------------------------------------------
// A catalogue answer far beyond any real one

// A 54 MB search answer would cost the window seconds of parsing; it is refused while it streams:
// the server stops after 24 MiB until the test ends, and the refusal comes meanwhile.
TEST(HostileAnswers, OversizedCatalogueAnswersAreRefusedWhileStreaming) {
    constexpr std::size_t kAnswer = 54'000'000;
    constexpr std::size_t kPause = std::size_t{24} << 20;
    constexpr std::size_t kPiece = 1 << 20;
    Gate paused;
    HttpsServer server;
    auto huge_json = [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [&](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= kAnswer) {
                sink.done();
                return true;
            }
            if (offset >= kPause) (void)paused.pass();
            static const std::string piece = "[" + std::string(kPiece - 1, ' ');
            return sink.write(piece.data(), piece.size());
        });
    };
    server.server().Get("/wp-json/wp/v2/wotlk-addons", huge_json);
    server.server().Get("/v1/mods/search", huge_json);
    server.start();
    ScopedRoutesAll routes(server);
    TempDir home;
    ScopedEnv data{"XDG_DATA_HOME", (home / "data").c_str()};

    struct Case {
        std::string command;
        json arguments;
    };
    const Case cases[] = {
        {"http_request", {{"url", "https://" + std::string(build::kSiteHost) + "/wp-json/wp/v2/wotlk-addons?search="}}},
        {"curseforge_search", {{"gameVersion", "wotlk-classic"}}},
    };
    Channel channel(4);
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        channel.call(++id, c.command, c.arguments);
        const auto answer = channel.answers.wait_for(id);
        ASSERT_TRUE(answer.has_value()) << "the answer was read whole before it was judged";
        EXPECT_EQ(answer->payload, (json{{"code", "IO_ERROR"}, {"message", "Response is larger than 16MB."}}));
    }
    paused.open();
}

// ---------------------------------------------------------------------------------------------
// Hostile page arguments

std::string nested(std::size_t depth, std::string_view open, std::string_view close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += "1";
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

TEST(HostileArguments, NestingIsJudgedOnTheRawText) {
    struct Case {
        std::string what;
        std::string text;
        bool within;
    };
    const std::string key = R"({"key":"k","cmd":"store_user","args":)";
    const Case cases[] = {
        {"30,000 nested arrays", key + nested(30000, "[", "]") + "}", false},
        {"30,000 nested objects", key + nested(30000, R"({"a":)", "}") + "}", false},
        {"unclosed brackets", std::string(30000, '['), false},
        {"at the limit", nested(kMaxInvokeNesting, "[", "]"), true},
        {"one past the limit", nested(kMaxInvokeNesting + 1, "[", "]"), false},
        {"brackets inside a string", key + "\"" + std::string(30000, '[') + "\"}", true},
        {"escaped quote keeps the string open", R"({"a":"\"[[[[\\"})" + std::string(), true},
        {"escaped backslash closes the string", "[\"\\\\\"" + nested(kMaxInvokeNesting, "[", "]") + "]", false},
        {"a wide flat message", "[" + std::string(100000, '1').replace(1, 0, ",") + "]", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_nesting_within(c.text, kMaxInvokeNesting), c.within) << c.what;
    }
}

TEST(HostileArguments, ACrashedPageIsReloadedButNotInATightLoop) {
    WebProcessRecovery recovery;
    const auto start = WebProcessRecovery::Clock::time_point{} + 1h;
    EXPECT_FALSE(recovery.should_reload(true, start));  // the program ended it itself
    for (std::size_t i = 0; i < WebProcessRecovery::kMaxReloads; ++i) {
        EXPECT_TRUE(recovery.should_reload(false, start + std::chrono::seconds(i))) << i;
    }
    EXPECT_FALSE(recovery.should_reload(false, start + 10s));
    EXPECT_TRUE(recovery.should_reload(false, start + WebProcessRecovery::kWindow + 1s));
}

// ---------------------------------------------------------------------------------------------
// A keyring that waits on a prompt

// A token store whose calls wait at a gate, like a Secret Service showing an unlock prompt.
class PromptingTokenStore final : public TokenStore {
  public:
    Result<StoredToken> read() override {
        (void)gate.pass(5s);
        return stored;
    }
    Result<void> write(std::string_view token) override {
        (void)gate.pass(5s);
        stored = {StoredToken::State::Present, std::string(token)};
        ++writes;
        return {};
    }
    Result<void> erase() override {
        stored = {};
        return {};
    }
    bool is_protected() const override { return true; }

    Gate gate;
    std::atomic<int> writes = 0;
    StoredToken stored;
};

// The test thread plays the GUI thread: work posted to it runs when it drains.
class TestMainThread {
  public:
    RunOnMain runner() {
        return [this](const std::function<void()>& work) {
            std::promise<void> done;
            auto finished = done.get_future();
            {
                std::lock_guard lock(m_mutex);
                m_tasks.push_back([&] {
                    ran_on = std::this_thread::get_id();
                    work();
                    done.set_value();
                });
            }
            m_posted.notify_all();
            finished.get();
        };
    }
    // Runs posted work until `until` holds.
    void drain_until(const std::function<bool()>& until, std::chrono::milliseconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!until() && std::chrono::steady_clock::now() < deadline) {
            std::unique_lock lock(m_mutex);
            m_posted.wait_for(lock, 10ms, [this] { return !m_tasks.empty(); });
            while (!m_tasks.empty()) {
                auto task = std::move(m_tasks.front());
                m_tasks.pop_front();
                lock.unlock();
                task();
                lock.lock();
            }
        }
    }
    std::optional<std::thread::id> ran_on;

  private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_tasks;
};

TEST(HostileKeyring, APromptingStoreNeverHoldsTheMainThread) {
    TempDir home;
    ScopedEnv data{"XDG_DATA_HOME", (home / "data").c_str()};
    PromptingTokenStore store;
    TestMainThread main_thread;
    Channel channel(4);
    channel.context.tokens = &store;
    channel.context.run_on_main = main_thread.runner();

    channel.call(1, "store_auth_token", {{"token", " tok "}, {"backendUrl", std::string(build::kBackendUrl)}});
    EXPECT_EQ(store.writes, 0) << "the token command ran on the main thread and waited for the keyring";

    // The main thread keeps serving sync commands meanwhile.
    channel.call(2, "set_guest_mode", {{"isGuest", true}});
    auto guest = channel.answers.wait_for(2, 0ms);
    ASSERT_TRUE(guest.has_value());
    EXPECT_TRUE(guest->ok);

    store.gate.open();
    main_thread.drain_until([&] { return channel.answers.count() == 2; });
    auto stored = channel.answers.wait_for(1, 0ms);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->payload, (json{{"success", true}}));
    EXPECT_EQ(store.stored.bytes, "tok");
    // state.json was changed on the main thread, and both changes are in it.
    EXPECT_EQ(main_thread.ran_on, std::this_thread::get_id());
    auto state = load_persistent_state();
    ASSERT_TRUE(state.has_value());
    EXPECT_TRUE(state->guest_mode);
    EXPECT_EQ(state->auth_backend_url, normalize_backend_url(build::kBackendUrl));

    // Reads answer through the same path, in call order.
    channel.call(3, "retrieve_auth_token", json::object());
    channel.call(4, "clear_auth_token", json::object());
    main_thread.drain_until([&] { return channel.answers.count() == 4; });
    EXPECT_EQ(channel.answers.wait_for(3, 0ms)->payload, (json{{"success", true}, {"token", "tok"}}));
    EXPECT_EQ(channel.answers.wait_for(4, 0ms)->payload, (json{{"success", true}}));
    EXPECT_FALSE(load_persistent_state()->auth_backend_url.has_value());
}

}  // namespace
}  // namespace kestrova
