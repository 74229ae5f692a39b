// Start-up benchmark (not a test): time from exec to the page's first paint, resident memory of
// the program and its WebKit helper processes after load, and the median round trip of 1,000
// sequential invoke calls from the page.
//
//   startup_bench [runs]     (re-runs itself under xvfb-run when there is no display)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#ifndef KESTROVA_NO_APP
#include "support/app_session.hpp"
#endif

namespace {

#ifndef KESTROVA_NO_APP
using kestrova::e2e::AppSession;
using kestrova::e2e::Json;

struct ProcessInfo {
    pid_t pid;
    pid_t parent;
    std::string name;
    unsigned long long start_ticks;
};

std::vector<ProcessInfo> all_processes() {
    std::vector<ProcessInfo> processes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        long long fields[20] = {};
        rest >> state;
        for (auto& field : fields) rest >> field;  // ppid .. starttime (field 22 is fields[18])
        processes.push_back({std::stoi(name), static_cast<pid_t>(fields[0]),
                             stat.substr(open + 1, close - open - 1),
                             static_cast<unsigned long long>(fields[18])});
    }
    return processes;
}

std::vector<ProcessInfo> descendants(const std::vector<ProcessInfo>& processes, pid_t root) {
    std::vector<ProcessInfo> found;
    std::vector<pid_t> frontier = {root};
    while (!frontier.empty()) {
        const pid_t parent = frontier.back();
        frontier.pop_back();
        for (const auto& p : processes) {
            if (p.parent == parent) {
                found.push_back(p);
                frontier.push_back(p.pid);
            }
        }
    }
    return found;
}

long long status_kib(pid_t pid, const std::string& file, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::atoll(line.c_str() + key.size() + 1);
    }
    return 0;
}

double boot_seconds_now() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double epoch_ms_now() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct RunFigures {
    double exec_to_paint_ms;
    const char* paint_source;
    long long rss_kib;
    long long pss_kib;
    int processes;
    double invoke_median_ms;
    double invoke_p95_ms;
};

RunFigures one_run(bool report_processes) {
    AppSession app;
    app.wait_for_version();
    auto& driver = app.driver();

    // When the page painted, as wall-clock milliseconds.
    const Json paint = driver.execute(R"JS(
        const fcp = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
        const nav = performance.getEntriesByType('navigation')[0];
        if (fcp) return { at: performance.timeOrigin + fcp.startTime, source: 'first-contentful-paint' };
        return { at: performance.timeOrigin + (nav ? nav.loadEventEnd : performance.now()), source: 'load' };
    )JS");
    const double paint_epoch_ms = paint["at"].get<double>();
    const double paint_boot_s = boot_seconds_now() - (epoch_ms_now() - paint_epoch_ms) / 1000.0;

    const auto processes = all_processes();
    const auto under_driver = descendants(processes, app.driver_pid());
    const ProcessInfo* program = nullptr;
    for (const auto& p : under_driver) {
        if (p.parent == app.driver_pid() && p.name.starts_with("kestrova")) program = &p;
    }
    if (program == nullptr) throw std::runtime_error("the program's process was not found");
    const double start_boot_s =
        static_cast<double>(program->start_ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));

    // Let the page settle before measuring memory.
    driver.execute_async("const done = arguments[arguments.length - 1]; setTimeout(() => done(null), 1000);");
    auto tree = descendants(all_processes(), program->pid);
    tree.insert(tree.begin(), *program);
    long long rss = 0, pss = 0;
    for (const auto& p : tree) {
        const long long p_rss = status_kib(p.pid, "status", "VmRSS");
        const long long p_pss = status_kib(p.pid, "smaps_rollup", "Pss");
        rss += p_rss;
        pss += p_pss;
        if (report_processes)
            std::printf("    %-22s pid %-7d RSS %7lld KiB  PSS %7lld KiB\n", p.name.c_str(), p.pid, p_rss,
                        p_pss);
    }

    driver.set_script_timeout(std::chrono::seconds(120));
    const Json trips = driver.execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        (async () => {
            // The page's clock is coarse (1 ms): time groups of ten calls and divide.
            const times = [];
            for (let group = 0; group < 100; group++) {
                const t0 = performance.now();
                for (let i = 0; i < 10; i++) await window.__KESTROVA__.invoke('get_app_info');
                times.push((performance.now() - t0) / 10);
            }
            return times;
        })().then(done, (e) => done({ error: String(e) }));
    )JS");
    std::vector<double> times = trips.get<std::vector<double>>();
    std::sort(times.begin(), times.end());
    return {(paint_boot_s - start_boot_s) * 1000.0,
            paint["source"] == "first-contentful-paint" ? "first-contentful-paint" : "load event",
            rss,
            pss,
            static_cast<int>(tree.size()),
            median(times),
            times[times.size() * 95 / 100]};
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef KESTROVA_NO_APP
    (void)argc;
    (void)argv;
    std::puts("startup_bench: built without the program (KESTROVA_BUILD_APP=OFF); nothing to measure");
    return 0;
#else
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                                   const_cast<char*>("-s"), const_cast<char*>("-screen 0 1920x1080x24")};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execvp("xvfb-run", args.data());
        std::perror("startup_bench: xvfb-run");
        return 1;
    }
    if (std::getenv("KESTROVA_APP_BINARY") == nullptr) ::setenv("KESTROVA_APP_BINARY", KESTROVA_APP_PATH, 1);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    try {
        std::vector<double> paint, rss, pss, invoke_median, invoke_p95;
        const char* source = "";
        for (int run = 0; run < runs; ++run) {
            const RunFigures f = one_run(run == 0);
            std::printf(
                "  run %d: exec -> first paint %.0f ms (%s), memory RSS %lld KiB / PSS %lld KiB over %d "
                "processes, invoke median %.3f ms (p95 %.3f ms)\n",
                run + 1, f.exec_to_paint_ms, f.paint_source, f.rss_kib, f.pss_kib, f.processes,
                f.invoke_median_ms, f.invoke_p95_ms);
            paint.push_back(f.exec_to_paint_ms);
            rss.push_back(static_cast<double>(f.rss_kib));
            pss.push_back(static_cast<double>(f.pss_kib));
            invoke_median.push_back(f.invoke_median_ms);
            invoke_p95.push_back(f.invoke_p95_ms);
            source = f.paint_source;
        }
        std::printf("startup_bench (median of %d runs)\n", runs);
        std::printf("  exec to first paint (%s): %.0f ms\n", source, median(paint));
        std::printf("  resident memory after load, process tree: RSS %.1f MiB, PSS %.1f MiB\n",
                    median(rss) / 1024, median(pss) / 1024);
        std::printf(
            "  invoke round trip, 1000 sequential calls (100 groups of 10): median %.3f ms, p95 %.3f ms\n",
            median(invoke_median), median(invoke_p95));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "startup_bench: %s\n", error.what());
        return 1;
    }
#endif
}
