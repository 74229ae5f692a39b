// Start-up benchmark (not a test): time from exec to the page's first paint, resident memory of
// the program and its WebKit helper processes after load, and the median round trip of 1,000
// sequential invoke calls from the page. Each run also starts the floor, WebKitGTK's own
// MiniBrowser showing a one-line page in a window of the same size, and the figures are printed as
// ratios to it. Besides PSS, the tree's distinct physical pages (from /proc/PID/pagemap) are
// counted: unlike PSS they do not move when other programs on the machine map the same libraries.
//
//   startup_bench [runs]     (re-runs itself under xvfb-run when there is no display)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#ifndef KESTROVA_NO_APP
#include <httplib.h>

#include "core/app_configuration.hpp"
#include "support/app_session.hpp"
#include "support/process_table.hpp"
#include "support/temp_dir.hpp"
#endif

// Declared by hand, as POSIX asks; floor_run walks it up to its closing null pointer to build the
// environment of the browser it starts.
extern char** environ;

namespace {

#ifndef KESTROVA_NO_APP
using kestrova::e2e::AppSession;
using kestrova::e2e::Json;
using kestrova::e2e::ProcessInfo;
using kestrova::e2e::all_processes;

// Walks the parent links of one process snapshot from a stack of pids still to be expanded. Root
// itself is not in the result, so measure_tree adds it back. A process has one parent and is
// therefore found once; nothing else guards against repeats. The parent pid is copied out before
// the pushes, because they may reallocate the stack.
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

// Reads one "Key:   123 kB" line of a /proc file. The colon is part of the match, so "Pss" does
// not pick up "Pss_Anon:", and atoll skips the padding after it. A process that has ended, or a
// key that is absent, gives 0 and so adds nothing to the sums.
long long status_kib(pid_t pid, const std::string& file, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::atoll(line.c_str() + key.size() + 1);
    }
    return 0;
}

// CLOCK_BOOTTIME also counts time spent suspended. Its zero is the machine's boot, the same origin
// start_boot_seconds uses, which is what lets the two be subtracted.
double boot_seconds_now() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Wall-clock milliseconds since the Unix epoch, the scale on which performance.timeOrigin places
// times in the page.
double epoch_ms_now() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Takes its values by copy, so the sort leaves the caller's order alone. An odd count gives the
// middle value, an even one the mean of the middle two: {1, 2, 3, 10} gives 2.5. The input must
// not be empty, since n / 2 - 1 would then wrap around.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Sums over a whole process tree. A page shared by three of its processes is counted three times
// in the RSS sum, while PSS gives each of them a third of it.
struct TreeMemory {
    long long rss_kib = 0;
    long long pss_kib = 0;
    int processes = 0;
    std::optional<long long> distinct_pages;  // none when the kernel hides frame numbers (not root)
};

// Distinct physical frames mapped by any process of the tree: a frame shared by two processes of
// the tree counts once, a frame shared with programs outside it counts whole.
std::optional<long long> distinct_pages(const std::vector<ProcessInfo>& tree) {
    // In a pagemap entry, bit 63 says the page is in memory and the low 55 bits hold the frame
    // number.
    constexpr std::uint64_t kPresent = 1ULL << 63;
    constexpr std::uint64_t kFrameMask = (1ULL << 55) - 1;
    const long page_size = sysconf(_SC_PAGESIZE);
    std::unordered_set<std::uint64_t> frames;
    // Stays false when the kernel reports frame numbers as zero, which it does for readers without
    // the privilege to see them. The set would then hold at most the single value 0, a count that
    // means nothing.
    bool saw_frame_numbers = false;
    for (const auto& p : tree) {
        const std::string base = "/proc/" + std::to_string(p.pid);
        const int pagemap = ::open((base + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
        // A process that has ended since the snapshot, or whose pagemap may not be opened, is
        // passed over and the others are still counted.
        if (pagemap < 0) continue;
        std::ifstream smaps(base + "/smaps");
        std::string line;
        unsigned long long from = 0, to = 0;
        std::vector<std::uint64_t> entries;
        while (std::getline(smaps, line)) {
            unsigned long long a = 0, b = 0;
            // A mapping starts with a header line such as "7f10a000-7f10c000 r--p ...", and its
            // attribute lines follow. The range is kept until the "Rss:" line that belongs to it
            // arrives. Attribute lines do not parse as two hex numbers joined by a dash.
            if (std::sscanf(line.c_str(), "%llx-%llx ", &a, &b) == 2 && line.find('-') < 17) {
                from = a;
                to = b;
                continue;
            }
            // Only mappings with resident pages: the engine reserves tens of GiB it never touches.
            if (line.rfind("Rss:", 0) != 0 || std::atoll(line.c_str() + 4) == 0) continue;
            // With 4,096-byte pages, a mapping from 0x5000 to 0x9000 has 4 pages. The buffer is
            // capped at 65,536 entries (512 KiB), so larger mappings are read in several rounds.
            const std::size_t count = (to - from) / static_cast<unsigned long long>(page_size);
            entries.resize(std::min<std::size_t>(count, 1 << 16));
            for (std::size_t done = 0; done < count;) {
                const std::size_t n = std::min(entries.size(), count - done);
                // The pagemap holds one 8-byte entry per virtual page, indexed by page number: a
                // mapping at 0x5000 is page 5 and its first entry lies at byte 40.
                const off_t offset = static_cast<off_t>((from / page_size + done) * sizeof(std::uint64_t));
                const ssize_t got = ::pread(pagemap, entries.data(), n * sizeof(std::uint64_t), offset);
                // An error or the end of the file gives up on this mapping only; frames gathered
                // so far are kept.
                if (got <= 0) break;
                const std::size_t read_entries = static_cast<std::size_t>(got) / sizeof(std::uint64_t);
                for (std::size_t i = 0; i < read_entries; ++i) {
                    // Pages that were never touched or are swapped out have no frame to count.
                    if ((entries[i] & kPresent) == 0) continue;
                    const std::uint64_t frame = entries[i] & kFrameMask;
                    if (frame != 0) saw_frame_numbers = true;
                    frames.insert(frame);
                }
                // Advances by what was really read, as pread may return fewer entries than were
                // asked for.
                done += read_entries;
            }
        }
        ::close(pagemap);
    }
    if (!saw_frame_numbers) return std::nullopt;
    return static_cast<long long>(frames.size());
}

// Takes its own process snapshot, so helpers started since the caller looked up root are included.
// The /proc files are read one after another while the tree keeps running, so the figures are
// close in time but not a single instant.
TreeMemory measure_tree(const ProcessInfo& root, bool report_processes) {
    auto tree = descendants(all_processes(), root.pid);
    // descendants leaves the root out, yet its own memory belongs to the tree.
    tree.insert(tree.begin(), root);
    TreeMemory memory;
    for (const auto& p : tree) {
        const long long p_rss = status_kib(p.pid, "status", "VmRSS");
        const long long p_pss = status_kib(p.pid, "smaps_rollup", "Pss");
        memory.rss_kib += p_rss;
        memory.pss_kib += p_pss;
        if (report_processes)
            std::printf("    %-22s pid %-7d RSS %7lld KiB  PSS %7lld KiB\n", p.name.c_str(), p.pid, p_rss, p_pss);
    }
    memory.processes = static_cast<int>(tree.size());
    memory.distinct_pages = distinct_pages(tree);
    return memory;
}

// Looks the pid up in a fresh snapshot; none means it is no longer listed.
std::optional<ProcessInfo> process(pid_t pid) {
    for (const auto& p : all_processes()) {
        if (p.pid == pid) return p;
    }
    return std::nullopt;
}

// The kernel records a start time in clock ticks since boot: at 100 ticks a second, 12,345 ticks
// are 123.45 s. Results are therefore no finer than one tick, 10 ms at that rate.
double start_boot_seconds(const ProcessInfo& p) {
    return static_cast<double>(p.start_ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// When the page painted, as seconds since boot, from wall-clock milliseconds taken in the page.
double boot_seconds_of(double epoch_ms) {
    // Works out how long ago the moment was on the wall clock and takes that off the boot clock: a
    // paint 2,500 ms ago, with the boot clock at 500.0 s, lies at 497.5 s. Both clocks are read
    // here together, so a wall-clock step between the paint and this call would shift the result.
    return boot_seconds_now() - (epoch_ms_now() - epoch_ms) / 1000.0;
}

// The same question both pages answer: first contentful paint, or the load event where there is none.
constexpr const char* kPaintScript = R"JS(
    const fcp = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
    const nav = performance.getEntriesByType('navigation')[0];
    const paint = fcp ? { at: performance.timeOrigin + fcp.startTime, source: 'first-contentful-paint' }
                      : { at: performance.timeOrigin + (nav ? nav.loadEventEnd : performance.now()), source: 'load' };
)JS";

// Filled by both program_run and floor_run, so main can divide one by the other. The floor makes
// no invoke calls and leaves the last two at 0.
struct RunFigures {
    double exec_to_paint_ms;
    std::string paint_source;
    TreeMemory memory;
    double invoke_median_ms = 0;
    double invoke_p95_ms = 0;
};

// Order matters here: the paint is read first, then memory after a pause, and the invoke calls
// come last so that what they allocate does not count as memory after load.
RunFigures program_run(bool report_processes) {
    AppSession app;
    app.wait_for_version();
    auto& driver = app.driver();

    const Json paint = driver.execute(std::string(kPaintScript) + "return paint;");
    const double paint_boot_s = boot_seconds_of(paint["at"].get<double>());

    // The program is taken to be a direct child of the driver with the expected name prefix;
    // helpers further down are not considered. The pointer refers into this vector, which must
    // stay alive and unchanged until the figures are built.
    const auto under_driver = descendants(all_processes(), app.driver_pid());
    const ProcessInfo* program = nullptr;
    for (const auto& p : under_driver) {
        if (p.parent == app.driver_pid() && p.name.starts_with("kestrova")) program = &p;
    }
    if (program == nullptr) throw std::runtime_error("the program's process was not found");

    // Let the page settle before measuring memory.
    driver.execute_async("const done = arguments[arguments.length - 1]; setTimeout(() => done(null), 1000);");
    // Both times are seconds since boot: a start at 100.40 and a paint at 100.85 give 450 ms.
    RunFigures figures{(paint_boot_s - start_boot_seconds(*program)) * 1000.0, paint["source"].get<std::string>(),
                       measure_tree(*program, report_processes)};

    // All 1,000 calls run inside one script, so the limit has to cover the whole series and not a
    // single call.
    driver.set_script_timeout(std::chrono::seconds(120));
    // Each call is awaited before the next, so this measures round trips and not throughput. A
    // group of ten that takes 3 ms is stored as 0.3, which makes the step between possible values
    // 0.1 ms. If a call fails, an object with an error comes back in place of the array.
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
    figures.invoke_median_ms = median(times);
    // Needs the sort above. With 100 groups this is index 95, the 96th smallest. Since each value
    // is the mean of ten calls, one slow call shows up at only a tenth of its delay.
    figures.invoke_p95_ms = times[times.size() * 95 / 100];
    return figures;
}

// Serves the floor's one-line page on the loopback and takes its paint report.
class FloorPage {
  public:
    // The handlers are registered before the port is bound, and the thread starts last, once every
    // member it may touch has been constructed.
    FloorPage() {
        // The page looks for a paint entry every 50 ms for up to 3 s after its load event, then
        // reports what it has; with no entry by then, the shared script falls back to the load
        // time.
        m_server.Get("/", [](const httplib::Request&, httplib::Response& res) {
            // The program's paint is read long after it happened; give the floor's the same chance to be recorded.
            res.set_content(std::string("<!doctype html><meta charset=\"utf-8\"><p>Hello.</p><script>"
                                        "addEventListener('load', () => { const until = Date.now() + 3000;"
                                        "const report = () => {"
                                        "if (Date.now() < until && !performance.getEntriesByType('paint').length)"
                                        " return setTimeout(report, 50);") +
                                kPaintScript +
                                "fetch('/report', { method: 'POST', body: JSON.stringify(paint) }); };"
                                "report(); });</script>",
                            "text/html");
        });
        // Runs on a thread of the server, so the report is stored under the mutex that
        // wait_for_report holds while it checks.
        m_server.Post("/report", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            m_report = Json::parse(req.body);
            m_changed.notify_all();
            res.set_content("", "text/plain");
        });
        // The system picks a free port, which url() then hands to the browser. Listening is a
        // separate step because it blocks until stop is called.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    // stop makes the listening call return, so the join can finish. Destroying a thread that is
    // still joinable would end the program.
    ~FloorPage() {
        m_server.stop();
        m_thread.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
    // Must be called before each browser start: a report stays in place after it is read, and the
    // next wait would return the previous run's paint at once.
    void reset() {
        std::lock_guard lock(m_mutex);
        m_report.reset();
    }
    // The condition is checked before sleeping, so a report that came in earlier is not missed,
    // and again after each wake-up. The caller gets a copy, made while the lock is held.
    Json wait_for_report(std::chrono::seconds timeout) {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, timeout, [this] { return m_report.has_value(); }))
            throw std::runtime_error("the floor's page never reported its paint");
        return *m_report;
    }

  private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Json> m_report;
};

// Stops the browser and waits for its helpers, so they do not load the machine during the next
// run.
void end_tree(pid_t root) {
    // Collected before the signal: once the root is gone its children are given another parent and
    // could no longer be found through it.
    auto tree = descendants(all_processes(), root);
    ::kill(root, SIGTERM);
    // Waiting also reaps the root, which as an ended but uncollected child would still exist for
    // the check below.
    int status = 0;
    ::waitpid(root, &status, 0);
    // The helpers leave when their parent's connection closes; wait for that before the next run.
    for (int i = 0; i < 100; ++i) {
        // Signal 0 delivers nothing and only tells whether the process can be signalled. The loop
        // allows 100 rounds of 50 ms, about 5 s, before the helpers are killed.
        bool alive = false;
        for (const auto& p : tree) alive = alive || ::kill(p.pid, 0) == 0;
        if (!alive) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const auto& p : tree) ::kill(p.pid, SIGKILL);
}

// Starts the browser with a fresh home, waits for its page to report, then measures it the way
// program_run measures the program. The browser's tree is ended on success and on failure alike.
RunFigures floor_run(FloorPage& page, const std::string& window_size, bool report_processes) {
    kestrova::testing::TempDir home;
    std::vector<std::string> environment;
    // The user's own home and XDG folders are dropped first and replaced below, so settings and
    // caches from earlier runs do not affect the figures and no name appears twice.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0) continue;
        environment.push_back(entry);
    }
    for (const auto& entry : {"HOME=" + home.path().string(), "XDG_DATA_HOME=" + (home / "data").string(),
                              "XDG_CACHE_HOME=" + (home / "cache").string(),
                              "XDG_CONFIG_HOME=" + (home / "config").string(), std::string("NO_AT_BRIDGE=1"),
                              "KESTROVA_FLOOR_WINDOW=" + window_size})
        environment.push_back(entry);
    std::vector<std::string> args = {KESTROVA_MINIBROWSER_PATH, std::string("--gtk-module=") + KESTROVA_FLOOR_MODULE_PATH,
                                     "--full-screen", page.url()};
    // These arrays point into the strings of args and environment, so neither may change between
    // here and the spawn. Both must end with a null pointer.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    page.reset();
    pid_t pid = 0;
    // posix_spawn returns an error number instead of setting errno, and takes the path as given
    // without searching PATH.
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("could not start MiniBrowser");
    // From here on a browser is running, so a timeout or any other exception must end its tree
    // before it is passed on.
    try {
        const Json paint = page.wait_for_report(std::chrono::seconds(60));
        const auto browser = process(pid);
        if (!browser) throw std::runtime_error("MiniBrowser ended early");
        const double paint_ms = (boot_seconds_of(paint["at"].get<double>()) - start_boot_seconds(*browser)) * 1000.0;
        std::this_thread::sleep_for(std::chrono::seconds(1));  // settle, as the program's run does
        RunFigures figures{paint_ms, paint["source"].get<std::string>(), measure_tree(*browser, report_processes)};
        end_tree(pid);
        return figures;
    } catch (...) {
        end_tree(pid);
        throw;
    }
}

// The script the page runs before its first render: the entry module and what it preloads.
std::optional<std::uintmax_t> initial_script_bytes(const std::filesystem::path& dist) {
    // Without a built index.html there is no size to give, and main leaves the line out.
    std::ifstream in(dist / "index.html");
    if (!in) return std::nullopt;
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The captured path leaves out the leading slash: src="/assets/a.js" gives assets/a.js. With
    // the slash it would be an absolute path, and joining it to dist would discard dist. The
    // pattern expects type before src, just as the next one expects rel before href.
    static const std::regex kScript(R"re(<script[^>]*type="module"[^>]*src="/([^"]+)")re");
    static const std::regex kPreload(R"re(<link[^>]*rel="modulepreload"[^>]*href="/([^"]+)")re");
    std::uintmax_t total = 0;
    for (const auto* pattern : {&kScript, &kPreload}) {
        for (std::sregex_iterator it(html.begin(), html.end(), *pattern), end; it != end; ++it) {
            std::error_code ec;
            total += std::filesystem::file_size(dist / (*it)[1].str(), ec);
        }
    }
    return total;
}

const char* verdict(bool met) {
    return met ? "target met" : "TARGET MISSED";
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
    // xvfb-run sets DISPLAY for the command it runs, so the second start passes this test and does
    // not wrap itself again. With -a it looks for a free display number.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                                   const_cast<char*>("-s"), const_cast<char*>("-screen 0 1920x1080x24")};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execvp("xvfb-run", args.data());
        // Reached only when exec failed, as a successful exec does not return.
        std::perror("startup_bench: xvfb-run");
        return 1;
    }
    // A binary chosen by the caller wins over the one from the build.
    if (std::getenv("KESTROVA_APP_BINARY") == nullptr) ::setenv("KESTROVA_APP_BINARY", KESTROVA_APP_PATH, 1);
    // Without an argument there are 5 runs. Text that is not a number reads as 0 and is raised to
    // 1, so at least one run is made and the medians have values.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    try {
        const auto config = kestrova::build_app_configuration();
        const auto* window = config.window("main");
        const std::string window_size = std::to_string(window->width) + "x" + std::to_string(window->height);
        // One server is shared by all floor runs; reset separates their reports.
        FloorPage floor_page;

        // One entry per run, except in the three lists of pages, which stay empty when frame
        // numbers are hidden.
        std::vector<double> paint, rss, pss, pages, invoke_median, invoke_p95;
        std::vector<double> floor_paint, floor_pss, floor_pages, paint_ratio, pss_ratio, pages_ratio;
        // Interleaved: program, floor, program, floor... so both see the same machine load.
        for (int run = 0; run < runs; ++run) {
            const RunFigures f = program_run(run == 0);
            const RunFigures m = floor_run(floor_page, window_size, run == 0);
            const auto pages_text = [](const TreeMemory& t) {
                return t.distinct_pages ? std::to_string(*t.distinct_pages) : std::string("n/a");
            };
            std::printf(
                "  run %d: program: first paint %.0f ms (%s), RSS %lld KiB / PSS %lld KiB over %d processes, "
                "%s distinct pages, invoke median %.3f ms (p95 %.3f ms)\n"
                "         floor:   first paint %.0f ms (%s), RSS %lld KiB / PSS %lld KiB over %d processes, "
                "%s distinct pages\n",
                run + 1, f.exec_to_paint_ms, f.paint_source.c_str(), f.memory.rss_kib, f.memory.pss_kib,
                f.memory.processes, pages_text(f.memory).c_str(), f.invoke_median_ms, f.invoke_p95_ms,
                m.exec_to_paint_ms, m.paint_source.c_str(), m.memory.rss_kib, m.memory.pss_kib, m.memory.processes,
                pages_text(m.memory).c_str());
            paint.push_back(f.exec_to_paint_ms);
            rss.push_back(static_cast<double>(f.memory.rss_kib));
            pss.push_back(static_cast<double>(f.memory.pss_kib));
            invoke_median.push_back(f.invoke_median_ms);
            invoke_p95.push_back(f.invoke_p95_ms);
            floor_paint.push_back(m.exec_to_paint_ms);
            floor_pss.push_back(static_cast<double>(m.memory.pss_kib));
            // Each ratio pairs two neighbouring runs, so a slow spell that hits both largely
            // cancels out. The verdicts use the median of these ratios, which need not equal the
            // ratio of the two medians.
            paint_ratio.push_back(f.exec_to_paint_ms / m.exec_to_paint_ms);
            pss_ratio.push_back(static_cast<double>(f.memory.pss_kib) / static_cast<double>(m.memory.pss_kib));
            // Added only when both sides have a count, so the three lists keep the same length.
            if (f.memory.distinct_pages && m.memory.distinct_pages) {
                pages.push_back(static_cast<double>(*f.memory.distinct_pages));
                floor_pages.push_back(static_cast<double>(*m.memory.distinct_pages));
                pages_ratio.push_back(static_cast<double>(*f.memory.distinct_pages) /
                                      static_cast<double>(*m.memory.distinct_pages));
            }
        }
        const double page_mib = static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
        std::printf("startup_bench (median of %d interleaved runs; floor: MiniBrowser, one-line page, %s window)\n",
                    runs, window_size.c_str());
        std::printf("  exec to first paint: program %.0f ms, floor %.0f ms\n", median(paint), median(floor_paint));
        std::printf("  resident memory after load, process tree: RSS %.1f MiB, PSS %.1f MiB (floor PSS %.1f MiB)\n",
                    median(rss) / 1024, median(pss) / 1024, median(floor_pss) / 1024);
        // median must not be given an empty list; the ratio line further down has the same guard.
        if (!pages.empty()) {
            std::printf("  distinct physical pages of the tree: program %.0f (%.1f MiB), floor %.0f (%.1f MiB)\n",
                        median(pages), median(pages) * page_mib, median(floor_pages), median(floor_pages) * page_mib);
        } else {
            std::printf("  distinct physical pages: n/a (the kernel shows frame numbers to root only)\n");
        }
        std::printf(
            "  invoke round trip, 1000 sequential calls (100 groups of 10): median %.3f ms, p95 %.3f ms\n",
            median(invoke_median), median(invoke_p95));
        std::printf("ratios to the floor (median of per-run ratios):\n");
        std::printf("  first paint     %.2fx  (target <= 0.90x: %s)\n", median(paint_ratio),
                    verdict(median(paint_ratio) <= 0.90));
        std::printf("  tree PSS        %.2fx  (target <= 0.95x: %s)\n", median(pss_ratio),
                    verdict(median(pss_ratio) <= 0.95));
        if (!pages_ratio.empty()) std::printf("  distinct pages  %.2fx\n", median(pages_ratio));
        std::printf("  invoke median   %.3f ms (target <= 0.3 ms: %s)\n", median(invoke_median),
                    verdict(median(invoke_median) <= 0.3));
        // Sizes here are decimal, so the target of 400 KB is 400,000 bytes, unlike the memory
        // figures above, which use 1,024.
        if (const auto bytes = initial_script_bytes(KESTROVA_PAGE_DIST_DIR)) {
            std::printf("  initial script  %.1f KB (target <= 400 KB: %s)\n", static_cast<double>(*bytes) / 1000.0,
                        verdict(*bytes <= 400'000));
        }
        // A missed target is only printed. The exit status is 1 when a run could not be completed,
        // not when it was slow.
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "startup_bench: %s\n", error.what());
        return 1;
    }
#endif
}
