// A burst of 600 page requests over two hosts that take a second to answer each, with the soft
// descriptor limit at 1,024: threads and descriptors of the process before, at the peak of and 45 s
// after the burst, how many requests failed, and how long a request to another host and one to a
// burst host take while the burst runs. The hosts are served from a child process, so the figures
// are the program's own. Needs a test-hooks build.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "app/handle_invoke.hpp"
#include "kestrova/build_settings.hpp"
#include "support/command_channel.hpp"
#include "support/https_server.hpp"

using namespace kestrova;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::size_t entries(const char* folder) {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}
std::size_t threads() { return entries("/proc/self/task"); }
std::size_t descriptors() { return entries("/proc/self/fd"); }

// Serves the hosts from a child: /held answers after a second, /fast at once. Answers its port.
int serve_in_child(pid_t& child) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return -1;
    child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        testing::HttpsServer server;
        server.server().new_task_queue = [] { return new httplib::ThreadPool(700); };
        server.server().Get("/held", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(1s);
            res.set_content("{\"held\":true}", "application/json");
        });
        server.server().Get("/fast", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{\"fast\":true}", "application/json");
        });
        server.start();
        const int port = server.port();
        (void)!::write(pipe_fds[1], &port, sizeof port);
        ::close(pipe_fds[1]);
        for (;;) ::pause();
    }
    ::close(pipe_fds[1]);
    int port = -1;
    (void)!::read(pipe_fds[0], &port, sizeof port);
    ::close(pipe_fds[0]);
    return port;
}

struct Tally {
    std::atomic<int> ok{0};
    std::atomic<int> failed{0};
    std::mutex mutex;
    std::string first_failure;
};

}  // namespace

int main() {
    if (!build::kTestHooks) {
        std::puts("network_burst_bench needs a build with -DKESTROVA_TEST_HOOKS=ON");
        return 0;
    }
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(1024, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);

    const auto& pki = testing::TestPki::instance();
    pid_t child = 0;
    const int port = serve_in_child(child);
    if (port <= 0) {
        std::puts("the hosts could not be served");
        return 1;
    }
    const std::string hosts[] = {"raw.githubusercontent.com", "objects.githubusercontent.com"};
    const std::string other = std::string(build::kGithubApiHost);
    std::string routes;
    for (const auto& host : {hosts[0], hosts[1], other}) {
        routes += (routes.empty() ? "" : ",") + host + ":443:127.0.0.1:" + std::to_string(port);
    }
    testing::ScopedEnv ca("KESTROVA_TEST_CA_FILE", pki.ca_file().c_str());
    testing::ScopedEnv connect("KESTROVA_TEST_CONNECT_TO", routes.c_str());
    testing::TempDir home;
    testing::ScopedEnv data("XDG_DATA_HOME", (home / "data").c_str());

    testing::CommandChannel channel(std::in_place);
    auto call = [&](const std::string& url, InvokeResolver resolve) {
        handle_invoke(Invocation{"http_request", json{{"url", url}, {"timeoutMs", 120000u}}, false, std::move(resolve)},
                      channel.environment);
    };

    // One request first, as the page makes at start-up, so the figures before count the client.
    std::atomic<bool> warmed{false};
    call("https://" + other + "/fast", [&](InvokeReply) { warmed = true; });
    while (!warmed) std::this_thread::sleep_for(10ms);
    channel.runtime.wait_idle();
    const std::size_t threads_before = threads();
    const std::size_t fds_before = descriptors();

    constexpr int kBurst = 600;
    Tally tally;
    const auto burst_start = Clock::now();
    for (int i = 0; i < kBurst; ++i) {
        call("https://" + hosts[i % 2] + "/held?n=" + std::to_string(i), [&tally](InvokeReply reply) {
            if (reply.ok && reply.payload.value("status", 0) == 200) {
                ++tally.ok;
                return;
            }
            std::lock_guard lock(tally.mutex);
            if (tally.failed++ == 0) tally.first_failure = reply.payload.dump();
        });
    }

    // Probes two seconds in: another host, and one of the burst's hosts (which waits its turn).
    std::atomic<double> other_ms{-1};
    std::atomic<double> same_ms{-1};
    std::size_t peak_threads = 0;
    std::size_t peak_fds = 0;
    bool probed = false;
    while (tally.ok + tally.failed < kBurst || other_ms < 0 || same_ms < 0) {
        peak_threads = std::max(peak_threads, threads());
        peak_fds = std::max(peak_fds, descriptors());
        if (!probed && Clock::now() - burst_start > 2s) {
            probed = true;
            const auto sent = Clock::now();
            auto timer = [sent](std::atomic<double>& into) {
                return [sent, &into](InvokeReply) {
                    into = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
                };
            };
            call("https://" + other + "/fast", timer(other_ms));
            call("https://" + hosts[0] + "/fast", timer(same_ms));
        }
        std::this_thread::sleep_for(50ms);
    }
    const double burst_s = std::chrono::duration<double>(Clock::now() - burst_start).count();
    channel.runtime.wait_idle();
    const std::size_t threads_done = threads();
    const std::size_t fds_done = descriptors();

    std::this_thread::sleep_for(45s);
    const std::size_t threads_after = threads();
    const std::size_t fds_after = descriptors();

    std::printf("soft descriptor limit %llu\n", static_cast<unsigned long long>(limit.rlim_cur));
    std::printf("burst of %d requests over two hosts: %d answered, %d failed, in %.1f s\n", kBurst, tally.ok.load(),
                tally.failed.load(), burst_s);
    if (!tally.first_failure.empty()) std::printf("first failure: %s\n", tally.first_failure.c_str());
    std::printf("threads: before %zu, peak %zu, at the end %zu, 45 s later %zu\n", threads_before, peak_threads,
                threads_done, threads_after);
    std::printf("descriptors: before %zu, peak %zu, at the end %zu, 45 s later %zu\n", fds_before, peak_fds, fds_done,
                fds_after);
    std::printf("during the burst: a request to another host %.0f ms, one to a burst host %.0f ms\n", other_ms.load(),
                same_ms.load());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return tally.failed == 0 ? 0 : 1;
}
