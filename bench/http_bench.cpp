// Loopback figures for the HTTP client: a 200 MB archive download against curl on the same URL, and
// http_request round trips per second for a small JSON body. Needs a test-hooks build.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/event_sink.hpp"
#include "kestrova/build_settings.hpp"
#include "services/addons/zip_download.hpp"
#include "services/network/http_proxy.hpp"
#include "support/https_server.hpp"

using namespace kestrova;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    // Ends with 0, so a build without the hooks does not count as a failure.
    if (!build::kTestHooks) {
        std::puts("http_bench needs a build with -DKESTROVA_TEST_HOOKS=ON");
        return 0;
    }
    constexpr std::size_t kSize = 200u * 1000 * 1000;
    // 2 + 65,534 bytes make a block of 65,536. It is declared before the server because the
    // handler refers to it for as long as the server runs.
    const std::string kBlock = "PK" + std::string(65534, 'b');

    testing::HttpsServer server;
    // The server closes a connection after this many requests. A low cap would mix new TLS
    // handshakes into the 500 timed round trips.
    server.server().set_keep_alive_max_count(100000);
    server.server().Get("/big.zip", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(kSize, "application/zip", [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            (void)offset;
            // The provider is called again until kSize bytes are out, with length being what
            // remains. 200,000,000 bytes take 3,051 full blocks and a last one of 49,664.
            sink.write(kBlock.data(), std::min(length, kBlock.size()));
            return true;
        });
    });
    server.server().Get("/small.json", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"id":1,"name":"addon","tags":["a","b"]})", "application/json");
    });
    server.start();
    testing::ScopedRoutesAll routes(server);
    testing::TempDir home;
    testing::ScopedEnv data("XDG_DATA_HOME", home.path().c_str());

    const std::string host(build::kGithubApiHost);
    const std::string url = "https://" + host + "/big.zip";
    NullEventSink events;

    // Warm the connection pool and the page cache once.
    (void)download_zip_from_url({url, "warm.zip", std::nullopt}, events);

    auto start = Clock::now();
    auto ours = download_zip_from_url({url, "bench.zip", std::string("bench")}, events);
    double ours_s = seconds_since(start);
    if (!ours) {
        std::printf("download failed: %s\n", ours.error().message.c_str());
        return 1;
    }

    // curl gets the same server, host name and authority as the client. Its time also holds the
    // start of a process and a new connection, while the client has had a warm-up download.
    std::string command = "curl -s -o " + (home.path() / "curl.zip").string() + " --cacert " +
                          testing::TestPki::instance().ca_file().string() + " --connect-to " +
                          server.connect_to(host) + " " + url;
    start = Clock::now();
    int rc = std::system(command.c_str());
    double curl_s = seconds_since(start);

    // A ratio above 1 means curl was faster: 0.5 s against 0.4 s prints 1.250.
    std::printf("download 200 MB: kestrova %.3f s, curl %.3f s (exit %d), ratio %.3f\n", ours_s, curl_s, rc,
                ours_s / curl_s);

    HttpProxyArgs args;
    args.url = "https://" + host + "/small.json";
    constexpr int kRounds = 500;
    (void)http_request_task(args);
    start = Clock::now();
    // The calls run one after another, so the rate reflects the time of a single round trip and
    // not what parallel requests could reach.
    for (int i = 0; i < kRounds; ++i) {
        if (!http_request_task(args)) {
            std::puts("http_request failed");
            return 1;
        }
    }
    double rt_s = seconds_since(start);
    std::printf("http_request small JSON: %d round trips in %.3f s, %.0f per second\n", kRounds, rt_s, kRounds / rt_s);
    return 0;
}
