// Descriptor budget benchmark (not a test): the real program started under a hard descriptor limit
// of 1,024 (a common desktop default, which the soft limit cannot be raised past) while the page
// makes 1,024 requests over 32 hosts that hold each request for a few seconds. Prints the
// program's descriptors against its limit, how long the window and a file command take to answer
// while the requests are held, how every request ended (answer or time-out), and what a queued
// request the page calls off answers.
//
//   descriptor_budget_bench [hold seconds] [page time-out seconds]   (re-runs itself under xvfb-run)
#include <cstdio>
#include <cstdlib>

#ifndef KESTROVA_NO_APP
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app_bench_support.hpp"
#include "page_helpers.hpp"
#include "support/https_server.hpp"
#include "support/process_table.hpp"

namespace {

using namespace kestrova;
using namespace kestrova::bench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr rlim_t kHardLimit = 1024;
constexpr int kHosts = 32;
constexpr int kPerHost = 32;
// 32 hosts times 32 requests is 1,024 calls, as many as kHardLimit allows descriptors, so one
// descriptor per call could not fit beside those the program already has open.
constexpr int kRequests = kHosts * kPerHost;

// The order must stay the same from call to call: the routes, the page script and the call-off
// step each ask for this list, and the last one takes entry 0 as a host that the burst has used.
std::vector<std::string> burst_hosts() {
    std::vector<std::string> hosts;
    for (int i = 0; i < kHosts; ++i) hosts.push_back("held-" + std::to_string(i) + ".githubusercontent.com");
    return hosts;
}

// Counts the entries of /proc/<pid>/fd. The error_code overloads keep a process that has ended or
// cannot be read from throwing: the loop stops and the count so far comes back, 0 if the folder
// never opened.
std::size_t descriptors_of(pid_t pid) {
    std::error_code ec;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        ++count;
    }
    return count;
}

// Answers the whole line, soft and hard limit together, or "?" when the file cannot be read. It is
// asked of the program and not of this process, because a process can raise its own soft limit
// after it starts.
std::string limit_line_of(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);) {
        if (line.starts_with("Max open files")) return line;
    }
    return "?";
}

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef KESTROVA_NO_APP
    (void)argc;
    (void)argv;
    std::puts("descriptor_budget_bench: built without the program or the end-to-end support; nothing to measure");
    return 0;
#else
    // Comes before any set-up, since it may run the whole benchmark again from the start under
    // xvfb-run.
    ensure_display(argc, argv);
    // A binary named in the environment wins over the path built in. This must be settled before
    // the session starts and before e2e::app_binary() is compared with the running processes.
    if (std::getenv("KESTROVA_APP_BINARY") == nullptr) ::setenv("KESTROVA_APP_BINARY", KESTROVA_APP_PATH, 1);
    // atoi answers 0 for text that is not a number, so both arguments are raised to at least 1:
    // "abc" gives a hold of 1 s, no argument gives 5 s.
    const auto hold = std::chrono::seconds(argc > 1 ? std::max(1, std::atoi(argv[1])) : 5);
    const int page_timeout_s = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;

    // This process and the program it starts keep the hard limit a desktop session gives them.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // Limits pass to child processes, so this must happen before AppSession starts the program. A
    // hard limit already below 1,024 is kept, as an ordinary process cannot raise it again.
    limit.rlim_max = std::min(limit.rlim_max, kHardLimit);
    // setrlimit refuses a soft limit above the hard one. An inherited pair of 65,536 and 1,048,576
    // becomes 1,024 and 1,024.
    limit.rlim_cur = std::min(limit.rlim_cur, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        std::perror("setrlimit");
        return 1;
    }
    try {
        testing::HttpsServer server;
        // Each held request blocks one pool thread for the whole hold, so the pool has 1,056
        // threads: all 1,024 can be held at once with 32 to spare. With fewer, requests would
        // queue in the server and look like delays of the program. The server takes ownership of
        // the pool.
        server.server().new_task_queue = [] { return new httplib::ThreadPool(kRequests + 32); };
        // Raised on the pool's threads and read on this one, hence atomic. It counts arrivals and
        // does not go down when a request ends.
        std::atomic<int> reached{0};
        std::atomic<int> called_off_reached{0};
        // Counts before it sleeps, so a request shows up while it is still held. The body repeats
        // n, which lets the page check that request 17 got "held 17" and not another request's
        // answer.
        server.server().Get("/held", [&](const httplib::Request& req, httplib::Response& res) {
            ++reached;
            if (req.get_param_value("n") == "called-off") ++called_off_reached;
            std::this_thread::sleep_for(hold);
            res.set_content("held " + req.get_param_value("n"), "text/plain");
        });
        server.start();

        AppSession::Options options;
        options.environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/kestrova-bench-bus";
        options.environment["KESTROVA_TEST_CA_FILE"] = testing::TestPki::instance().ca_file().string();
        std::string routes;
        auto hosts = burst_hosts();
        // The usual hosts lead to the same local server, so what the program asks of them by
        // itself stays on this machine.
        for (auto host : testing::ScopedRoutes::all_hosts()) hosts.emplace_back(host);
        for (const auto& host : hosts) routes += (routes.empty() ? "" : ",") + server.connect_to(host);
        options.environment["KESTROVA_TEST_CONNECT_TO"] = routes;
        AppSession app(options);
        app.wait_for_version();
        // The program is started through the driver, so its process is looked up below the
        // driver's. The descriptor figures must come from that process, not from the driver.
        const pid_t program = e2e::program_below(app.driver_pid(), e2e::app_binary());
        if (program == 0) throw std::runtime_error("the program's process was not found");
        auto& driver = app.driver();
        // The baseline: taken once the page has shown the version and before the first call of the
        // burst.
        const std::size_t fds_before = descriptors_of(program);
        const std::string file = (app.data_dir() / "budget-note.txt").string();

        const auto burst_start = Clock::now();
        // The script returns at once and leaves its promises running; their tally stays in
        // window.__burst, which the loop further down polls. Request i goes to host i % 32, so 0,
        // 32 and 64 share held-0 and each host gets 32. Time-outs are noted in seconds with one
        // decimal: 60,340 ms becomes 60.3.
        driver.execute(R"JS(
            const [hosts, count, timeoutMs] = arguments;
            const burst = window.__burst = { ended: 0, good: 0, timedOut: 0, other: [], timeoutEnds: [] };
            const shell = window.__KESTROVA__;
            const t0 = performance.now();
            for (let i = 0; i < count; i++) {
                const url = `https://${hosts[i % hosts.length]}/held?n=${i}`;
                shell.invoke('http_request', { url, timeoutMs }).then((answer) => {
                    burst.ended++;
                    if (answer && answer.status === 200 && answer.body === `held ${i}`) burst.good++;
                    else burst.other.push(JSON.stringify(answer).slice(0, 200));
                }, (error) => {
                    burst.ended++;
                    if (error && /timed out/.test(error.message || '')) {
                        burst.timedOut++;
                        burst.timeoutEnds.push(Math.round((performance.now() - t0) / 100) / 10);
                    }
                    else if (burst.other.length < 5) burst.other.push(JSON.stringify(error).slice(0, 200));
                });
            }
            return true;
        )JS",
                       Json::array({burst_hosts(), kRequests, page_timeout_s * 1000}));

        // While the hosts hold the first requests: the window and a file command must answer.
        std::size_t peak_fds = 0;
        // Two seconds of sampling let the burst build up before the probes. With the default hold
        // of 5 s the first requests are still held when the probes run.
        const auto settle_until = Clock::now() + 2s;
        while (Clock::now() < settle_until) {
            peak_fds = std::max(peak_fds, descriptors_of(program));
            std::this_thread::sleep_for(100ms);
        }
        auto start = Clock::now();
        const Json info = app.invoke("get_app_info");
        const double window_ms = ms_since(start);
        start = Clock::now();
        const Json wrote = app.invoke("fs_write", {{"filePath", file}, {"contents", "budget"}});
        const Json read = app.invoke("fs_read_text", {{"filePath", file}});
        const double file_ms = ms_since(start);
        // An "ok" reply is not enough: the text read back must be the text written.
        const bool file_ok = wrote.contains("ok") && read.contains("ok") && read["ok"] == "budget";
        const int held_at_probe = reached.load();

        Json burst;
        // Every request should end by its own time-out; the extra 60 s is for slow ones. Without
        // this bound a call that never settles would keep the loop running for good. Giving up
        // leaves ended below 1,024, which makes the exit code 1.
        const auto give_up = Clock::now() + std::chrono::seconds(page_timeout_s) + 60s;
        // Each pass replaces burst with a fresh snapshot, and the figures printed below come from
        // the last one. The peak is sampled here too, as it may come after the probes.
        for (;;) {
            peak_fds = std::max(peak_fds, descriptors_of(program));
            burst = driver.execute("return window.__burst");
            if (burst["ended"].get<int>() >= kRequests || Clock::now() > give_up) break;
            std::this_thread::sleep_for(250ms);
        }
        const double burst_s = ms_since(burst_start) / 1000.0;
        start = Clock::now();
        const Json after = app.invoke("get_app_info");
        const double after_ms = ms_since(start);

        // A request queued behind a full lane and then called off by the page answers at once and
        // never reaches its host.
        const Json call_off = driver.execute_async(R"JS(
            const [host, limit] = arguments;
            const done = arguments[arguments.length - 1];
            const shell = window.__KESTROVA__;
            for (let i = 0; i < limit; i++) shell.invoke('http_request', { url: `https://${host}/held?n=full-${i}` }).catch(() => {});
            const t0 = performance.now();
            shell.invoke('http_request', { url: `https://${host}/held?n=called-off`, requestId: 'bench-call-off' }).then(
                (answer) => done({ answered: true, ms: performance.now() - t0, answer }),
                (error) => done({ answered: false, ms: performance.now() - t0, error }));
            setTimeout(() => shell.invoke('plugin:kestrova-http|cancel_request', { requestId: 'bench-call-off' })
                .catch((refusal) => done({ refused: String(refusal) })), 500);
        )JS",
                                                    Json::array({burst_hosts()[0], 32}));
        // A called-off request still in the queue would go out once one of the 32 before it ended,
        // about one hold later. Waiting the hold plus 2 s, 7 s by default, gives it time to show
        // up before called_off_reached is read.
        std::this_thread::sleep_for(hold + 2s);  // the held ones end; the called-off one must not follow

        std::printf("program limit: %s\n", limit_line_of(program).c_str());
        std::printf("%d requests over %d hosts, each held %lld s, page time-out %d s\n", kRequests, kHosts,
                    static_cast<long long>(hold.count()), page_timeout_s);
        std::printf("descriptors of the program: before %zu, peak %zu\n", fds_before, peak_fds);
        // The strings made by dump() are temporaries that live until printf returns, so their
        // c_str() is valid only inside this call.
        std::printf("while held (%d requests at the hosts): the window answered in %.0f ms (%s), a file command "
                    "(write + read) in %.0f ms (%s)\n",
                    held_at_probe, window_ms, info.contains("ok") ? "ok" : info.dump().c_str(), file_ms,
                    file_ok ? "ok" : (wrote.dump() + " " + read.dump()).c_str());
        std::printf("requests ended: %d of %d in %.1f s: %d answered, %d timed out, %zu otherwise\n",
                    burst["ended"].get<int>(), kRequests, burst_s, burst["good"].get<int>(),
                    burst["timedOut"].get<int>(), burst["other"].size());
        if (!burst["other"].empty()) std::printf("first other: %s\n", burst["other"][0].dump().c_str());
        // front() and back() below need at least one entry.
        if (!burst["timeoutEnds"].empty()) {
            std::vector<double> ends = burst["timeoutEnds"].get<std::vector<double>>();
            std::sort(ends.begin(), ends.end());
            // Times run from the start of the burst, not from when a request left the queue. With
            // a 60 s time-out, an end at 61.8 s counts and one at 75 s does not, which shows
            // whether waiting in the queue is part of the time-out.
            const auto by_time_out = std::count_if(ends.begin(), ends.end(),
                                                   [&](double at) { return at <= page_timeout_s + 2.0; });
            std::printf("time-outs answered from %.1f s to %.1f s after the calls; %lld within the time-out + 2 s\n",
                        ends.front(), ends.back(), static_cast<long long>(by_time_out));
        }
        std::printf("afterwards the window answered in %.0f ms (%s)\n", after_ms, after.contains("ok") ? "ok" : "no");
        // -1 ms is printed when the cancel command itself was refused, as that answer carries no
        // time.
        std::printf("a queued request called off 500 ms after the call: answered after %.0f ms (%s); reached its host: "
                    "%s\n",
                    call_off.value("ms", -1.0), call_off.dump().substr(0, 160).c_str(),
                    called_off_reached.load() == 0 ? "no" : "yes");
        // Time-outs count as ended: the exit code asks that no request is left hanging, not that
        // each one is answered.
        const bool ended = burst["ended"].get<int>() == kRequests;
        // Only the rejected branch of the script has an "error" field, so a normal answer or a
        // refused cancel fails here.
        const bool called_off = call_off.contains("error") && called_off_reached.load() == 0;
        return ended && file_ok && called_off && info.contains("ok") && after.contains("ok") ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "descriptor_budget_bench: %s\n", error.what());
        return 1;
    }
#endif
}
