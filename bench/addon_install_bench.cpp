// Install benchmark (not a test): three addons, 5 MB in three folders, 8 MB in twelve and 30 MB in
// forty, each installed as a user would, from the Browse card's Install button in the real program:
// the server page is opened on My Addons with 40 installed addons listed and a 300-addon catalogue
// loaded, then Browse; the pointer rests on the card's button and it gets a WebDriver element click
// (a trusted click, so the page plays its install animation). Timed from the click until the
// tracking file with the new version is on disk. The floor is the same archive fetched with curl
// from the same loopback server plus unzip into a scratch folder, measured in the same run; the
// figure is the ratio of the two. The time is split into phases by the page's own commands, seen
// where the bridge serialises each call, and the CPU time the page and the program used meanwhile
// is printed beside, so a reader sees where it goes.
//
//   addon_install_bench [runs] [label]   (re-runs itself under xvfb-run when there is no display;
//   with a label, e.g. "12 folders", only the addons whose label holds it)
//   KESTROVA_BENCH_TRACE=1 also prints every command the page sent after the click.
//   KESTROVA_BENCH_SCRIPT_CLICK=1 clicks from a script instead (an untrusted click: no install
//   animation), to show the animation's share.
#include <cstdio>
#include <cstdlib>

#ifndef KESTROVA_NO_APP
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "app_bench_support.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace kestrova;
using namespace kestrova::bench;
using namespace std::chrono_literals;

const std::string kVersion = "4.2.0";

// One benchmarked addon: its folders hold a .toc, a little Lua and random textures that do not
// compress, so the archive is about as large as its contents.
struct BenchAddon {
    long long id;
    std::string title;
    std::string archive;
    std::vector<std::string> folders;
    std::vector<int> textures;  // per folder
    std::size_t texture_bytes;
    std::string label;
};

BenchAddon small_addon() {
    return {9001, "Bench Hoard", "BenchHoard.zip", {"BenchHoard", "BenchHoard_Media", "BenchHoard_Options"},
            {8, 10, 7}, 200'000, "5 MB addon, 3 folders"};
}

// A main folder and `parts` more of three textures each, named <main>_PartNN.
BenchAddon many_folder_addon(BenchAddon addon, int parts) {
    for (int i = 1; i <= parts; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s_Part%02d", addon.folders.front().c_str(), i);
        addon.folders.push_back(name);
        addon.textures.push_back(3);
    }
    return addon;
}

// Many folders of a middling size: what grows with the folder count shows against the 5 MB one.
BenchAddon twelve_folder_addon() {
    return many_folder_addon({9003, "Bench Satchel", "BenchSatchel.zip", {"BenchSatchel"}, {3}, 220'000, "8 MB addon, 12 folders"}, 11);
}

BenchAddon large_addon() {
    return many_folder_addon({9002, "Bench Vault", "BenchVault.zip", {"BenchVault"}, {3}, 250'000, "30 MB addon, 40 folders"}, 39);
}

void write_addon(const BenchAddon& addon, const fs::path& root) {
    std::mt19937_64 random(static_cast<unsigned long long>(addon.id));
    for (std::size_t f = 0; f < addon.folders.size(); ++f) {
        const auto& name = addon.folders[f];
        const auto folder = root / name;
        std::string toc = "## Interface: 30300\n## Title: " + addon.title + "\n## Version: " + kVersion + "\n" + name + ".lua\n";
        std::string lua;
        for (int line = 0; line < 300; ++line) lua += name + "_Values[" + std::to_string(line) + "] = " + std::to_string(random() % 100000) + "\n";
        testing::write_file(folder / (name + ".toc"), toc);
        testing::write_file(folder / (name + ".lua"), lua);
        for (int t = 0; t < addon.textures[f]; ++t) {
            std::string bytes(addon.texture_bytes, '\0');
            for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
                const auto word = random();
                std::memcpy(bytes.data() + i, &word, 8);
            }
            testing::write_file(folder / "Textures" / ("Texture" + std::to_string(t) + ".blp"), bytes);
        }
    }
}

// A user's page: this many of the catalogue's fillers are installed in every game folder, and the
// catalogue holds this many addons in all.
constexpr long long kInstalledFillers = 40;
constexpr std::size_t kCatalogueSize = 300;

std::string filler_folder(long long id) { return "Filler" + std::to_string(id); }
std::string filler_version(long long id) { return "1.0." + std::to_string(id); }

std::vector<Json> catalogue(const std::vector<BenchAddon>& addons) {
    std::vector<Json> records;
    for (const auto& addon : addons) {
        records.push_back(GeneratedFixtures::record(addon.id, addon.title, addon.folders, kVersion, addon.archive, 100'000 - addon.id));
    }
    for (long long id = 1; records.size() < kCatalogueSize; ++id) {
        records.push_back(GeneratedFixtures::record(id, "Filler Addon " + std::to_string(id), {filler_folder(id)},
                                                    filler_version(id), "Filler.zip", 1'000 - id));
    }
    return records;
}

// The installed fillers as an earlier install left them: a .toc and the tracking file.
void place_installed_fillers(const fs::path& addons_dir) {
    for (long long id = 1; id <= kInstalledFillers; ++id) {
        const auto name = filler_folder(id);
        const auto version = filler_version(id);
        testing::write_file(addons_dir / name / (name + ".toc"),
                            "## Interface: 30300\n## Title: Filler Addon " + std::to_string(id) + "\n## Version: " + version + "\n" + name + ".lua\n");
        testing::write_file(addons_dir / name / (name + ".lua"), name + " = {}\n");
        testing::write_file(addons_dir / name / (name + ".kestrova"), "ID: " + std::to_string(id) + "\nFolders: " + name +
                                                                           "\nFilename: Filler.zip\nWordPressVersion: " + version +
                                                                           "\nUpdatedAt: 2025-01-01T10:00:00.000Z\n");
    }
}

double run_ms(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + command[0]);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(command[0] + " failed");
    return elapsed;
}

bool tracked(const fs::path& tracking_file) {
    std::error_code error;
    if (!fs::exists(tracking_file, error)) return false;
    return ("\n" + testing::read_file(tracking_file) + "\n").find("\nWordPressVersion: " + kVersion + "\n") != std::string::npos;
}

// The phases of one install, in ms; they add up to the whole.
const std::vector<std::string> kPhases = {"click -> request sent", "download",   "archive to disk", "lock checks, staging",
                                          "extraction",            "placement", "the pause",       ".toc and tracking writes"};
// Click to the placed folders: the phases before the pause.
constexpr std::size_t kPlacedPhases = 6;

// CPU time the program's processes under the driver have used so far, in ms: the page's web
// process and the program itself (its window and native commands). On a busy machine the wall
// times stretch; these show the work each side did.
struct CpuTimes {
    double page = 0;
    double program = 0;
};

CpuTimes cpu_times(pid_t driver) {
    struct Stat {
        pid_t parent;
        std::string name;
        double ms;
    };
    std::map<pid_t, Stat> table;
    const double ms_per_tick = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string id = entry.path().filename();
        if (id.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        long long fields[13] = {};
        rest >> state;
        for (auto& field : fields) rest >> field;  // ppid .. stime: utime is fields[11], stime fields[12]
        table[std::stoi(id)] = {static_cast<pid_t>(fields[0]), stat.substr(open + 1, close - open - 1), static_cast<double>(fields[11] + fields[12]) * ms_per_tick};
    }
    const auto below_driver = [&](pid_t pid) {
        for (int depth = 0; depth < 8 && pid > 1; ++depth) {
            const auto it = table.find(pid);
            if (it == table.end()) return false;
            pid = it->second.parent;
            if (pid == driver) return true;
        }
        return false;
    };
    CpuTimes times;
    for (const auto& [pid, stat] : table) {
        if (!below_driver(pid)) continue;
        if (stat.name.starts_with("WebKitWebProces")) times.page += stat.ms;
        else if (stat.parent == driver) times.program += stat.ms;
    }
    return times;
}

struct Run {
    double install_ms = 0;
    CpuTimes cpu;  // used between the click and the tracking file
    double server_asked_ms = 0;  // click to the archive's request at the server
    std::vector<double> phases = std::vector<double>(kPhases.size(), 0.0);
    double curl_ms = 0;
    double unzip_ms = 0;
    double floor() const { return curl_ms + unzip_ms; }
};

// Records the start of every command the page sends: the bridge serialises each call with
// JSON.stringify at the moment it is sent (the bridge object itself is frozen).
const std::string kTraceScript = R"JS(
  if (!window.__benchTrace) {
    const trace = [];
    const stringify = JSON.stringify;
    JSON.stringify = function (value, ...rest) {
      if (value && typeof value === 'object' && typeof value.cmd === 'string' && typeof value.key === 'string') {
        const args = value.args || {};
        const url = typeof args.url === 'string' ? args.url : typeof args.filePath === 'string' ? args.filePath : '';
        trace.push({ cmd: value.cmd, url, at: Date.now() });
      }
      return stringify.call(this, value, ...rest);
    };
    Object.defineProperty(window, '__benchTrace', { value: trace });
    // A 10 ms heartbeat: a gap well beyond it means the page's thread was busy (script or rendering).
    const stalls = [];
    let beat = Date.now();
    setInterval(() => {
      const now = Date.now();
      if (now - beat > 30) stalls.push({ at: beat, gap: now - beat });
      beat = now;
    }, 10);
    Object.defineProperty(window, '__benchStalls', { value: stalls });
  }
  window.__benchTrace.length = 0;
  window.__benchStalls.length = 0;
  return true;
)JS";

struct Command {
    std::string cmd;
    std::string url;
    double at;
};

// Cuts click..done at the engine's landmarks: the archive request, the save (when the page hands
// the bytes over), the archive check that follows, extract_zip, the first command after it, and
// the pause: the longest silence between that command and the tracking file's write (the reads the
// writes need may be sent before or during it).
std::vector<double> phases_of(const std::vector<Command>& trace, const std::string& archive, const std::string& main_folder,
                              double clicked, double done) {
    const auto find = [&](std::size_t from, auto&& match) {
        for (std::size_t i = from; i < trace.size(); ++i) {
            if (match(trace[i])) return i;
        }
        throw std::runtime_error("the page's commands lack a landmark of the install");
    };
    const auto request = find(0, [&](const Command& c) { return c.url.ends_with("/" + archive); });
    std::size_t saved = request;
    for (std::size_t i = request + 1; i < trace.size() && trace[i].cmd != "extract_zip"; ++i) {
        if (trace[i].cmd == "save_zip_file") saved = i;
    }
    const auto checked = find(saved + 1, [](const Command& c) { return c.cmd == "fs_exists"; });
    if (std::getenv("KESTROVA_BENCH_TRACE")) {
        for (std::size_t i = 0; i < trace.size(); ++i) std::printf("      %8.0f %s %s\n", trace[i].at - clicked, trace[i].cmd.c_str(), trace[i].url.c_str());
    }
    const auto extract = find(checked, [](const Command& c) { return c.cmd == "extract_zip"; });
    const auto placed = find(extract + 1, [](const Command&) { return true; });
    const auto written = find(placed + 1, [&](const Command& c) { return c.cmd == "fs_write" && c.url.ends_with("/" + main_folder + ".kestrova"); });
    std::size_t resumed = placed + 1;
    for (std::size_t i = placed + 1; i <= written; ++i) {
        if (trace[i].at - trace[i - 1].at > trace[resumed].at - trace[resumed - 1].at) resumed = i;
    }
    const double pause_start = trace[resumed - 1].at;
    // Without a save the archive streamed to disk while it downloaded.
    const double downloaded = saved == request ? trace[checked].at : trace[saved].at;
    return {trace[request].at - clicked,
            downloaded - trace[request].at,
            trace[checked].at - downloaded,
            trace[extract].at - trace[checked].at,
            trace[placed].at - trace[extract].at,
            pause_start - trace[placed].at,
            trace[resumed].at - pause_start,
            done - trace[resumed].at};
}

// The server's page as a user reaches the card: My Addons shown with its installed list, then
// Browse with its first page of the most popular addons (the benchmarked ones lead it).
void open_user_page(e2e::WebDriverClient& driver, const GameServer& server) {
    e2e::open_server(driver, server.id);
    e2e::open_tab(driver, "My Addons");
    driver.wait_for("document.querySelectorAll('tr.my-addon-row').length === " + std::to_string(kInstalledFillers), 30s);
    e2e::open_tab(driver, "Browse Addons");
    driver.wait_for("document.querySelectorAll('.addon-list .addon-card').length === 30", 30s);
}

// Clicks Install on the card with a WebDriver element click, as a user's click; answers the time of
// the click command (the WebDriver round trip is included, see the no-op figure printed beside).
double click_install(e2e::WebDriverClient& driver, const BenchAddon& addon) {
    const std::string find = "const card = [...document.querySelectorAll('.addon-card')]"
                             ".find((c) => c.querySelector('.addon-title')?.textContent.trim() === " + Json(addon.title).dump() + ");"
                             "const button = card && [...card.querySelectorAll('button')]"
                             ".find((b) => !b.disabled && b.textContent.trim() === 'Install');";
    driver.wait_for("(() => {" + find + " return !!button; })()", 10s);
    const auto button = driver.execute(find + " button.scrollIntoView({ block: 'center' }); return button;");
    // The pointer rests on the button before the click, as a user's does: the card's hover effect
    // has played out by then.
    driver.move_pointer_to(button);
    std::this_thread::sleep_for(300ms);
    driver.execute(kTraceScript);
    const double start = epoch_ms_now();
    if (std::getenv("KESTROVA_BENCH_SCRIPT_CLICK")) driver.execute("arguments[0].click(); return true;", Json::array({button}));
    else driver.click_element(button);
    return start;
}

std::vector<Command> read_trace(e2e::WebDriverClient& driver) {
    std::vector<Command> out;
    for (const auto& c : driver.execute("return window.__benchTrace;")) {
        out.push_back({c.value("cmd", ""), c.value("url", ""), c.value("at", 0.0)});
    }
    return out;
}

// The spans in which the page's thread did not get to its heartbeat.
void print_stalls(e2e::WebDriverClient& driver, double clicked) {
    for (const auto& s : driver.execute("return window.__benchStalls;")) {
        std::printf("      page busy %6.0f .. %6.0f (%.0f ms)\n", s.value("at", 0.0) - clicked,
                    s.value("at", 0.0) + s.value("gap", 0.0) - clicked, s.value("gap", 0.0));
    }
}

void print_phases(const std::vector<double>& phases, const char* indent) {
    for (std::size_t p = 0; p < kPhases.size(); ++p) std::printf("%s%-26s %6.0f ms\n", indent, kPhases[p].c_str(), phases[p]);
}

}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef KESTROVA_NO_APP
    (void)argc;
    (void)argv;
    std::puts("addon_install_bench: built without the program or the end-to-end support; nothing to measure");
    return 0;
#else
    ensure_display(argc, argv);
    if (std::getenv("KESTROVA_APP_BINARY") == nullptr) ::setenv("KESTROVA_APP_BINARY", KESTROVA_APP_PATH, 1);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string only = argc > 2 ? argv[2] : "";
    try {
        const std::vector<BenchAddon> addons = {small_addon(), twelve_folder_addon(), large_addon()};
        GeneratedFixtures fixtures;
        for (const auto& addon : addons) write_addon(addon, fixtures.addon_folder(addon.archive.substr(0, addon.archive.size() - 4)));
        fixtures.set_catalogue(catalogue(addons));
        // When the program asks for an archive: the server's side of the first phase.
        auto asked = std::make_shared<std::atomic<double>>(0);
        auto options = backend_options(fixtures);
        options.on_request = [asked](const fake_backend::RecordedRequest& request) {
            if (request.path.starts_with("/wp-content/uploads/addons/Bench") && request.header("user-agent").find("curl") == std::string::npos) {
                asked->store(epoch_ms_now());
            }
        };
        fake_backend::FakeBackend backend(options);

        // One server per install (plus a warm-up each) so every install starts from an empty AddOns folder.
        std::vector<GameServer> servers;
        for (std::size_t a = 0; a < addons.size(); ++a) {
            for (int i = 0; i <= runs; ++i) {
                const auto n = std::to_string(a) + "-" + std::to_string(i);
                servers.push_back({"bench-server-" + n, "Realm" + n, {}});
            }
        }
        AppSession app(guest_with_servers(backend, servers));
        app.wait_for_version();
        auto& driver = app.driver();
        PageOnFailure page_on_failure(driver);

        testing::TempDir scratch;
        const auto host = fake_backend::site_base().substr(std::string("https://").size());
        std::size_t next_server = 0;
        for (const auto& addon : addons) {
            if (addon.label.find(only) == std::string::npos) continue;
            const auto url = fake_backend::site_base() + "/wp-content/uploads/addons/" + addon.archive;
            const auto archive = scratch.path() / addon.archive;
            const auto curl = [&] {
                return run_ms({"curl", "-sS", "--fail", "--cacert", fake_backend::FakeBackend::ca_file().string(),
                               "--connect-to", host + ":443:127.0.0.1:" + std::to_string(backend.port()), "-o",
                               archive.string(), url});
            };
            std::printf("%s:\n", addon.label.c_str());
            std::vector<Run> measured;
            for (int i = 0; i <= runs; ++i) {
                const auto& server = servers[next_server++];
                const auto addons_dir = e2e::addons_dir(game_of(app.home(), server));
                place_installed_fillers(addons_dir);
                open_user_page(driver, server);
                const auto tracking_file = addons_dir / addon.folders.front() / (addon.folders.front() + ".kestrova");
                Run run;
                asked->store(0);
                const auto cpu_before = cpu_times(app.driver_pid());
                const double clicked = click_install(driver, addon);
                const auto deadline = std::chrono::steady_clock::now() + 120s;
                while (!tracked(tracking_file)) {
                    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("no tracking file after 120 s");
                    std::this_thread::sleep_for(1ms);
                }
                const double done = epoch_ms_now();
                const auto cpu_after = cpu_times(app.driver_pid());
                run.cpu = {cpu_after.page - cpu_before.page, cpu_after.program - cpu_before.program};
                run.install_ms = done - clicked;
                run.server_asked_ms = asked->load() - clicked;
                for (const auto& folder : addon.folders) {
                    if (!fs::is_directory(addons_dir / folder)) throw std::runtime_error("the install left no " + folder);
                }
                e2e::expect_text(driver, "Your addon was installed!", 30s);
                run.phases = phases_of(read_trace(driver), addon.archive, addon.folders.front(), clicked, done);
                if (std::getenv("KESTROVA_BENCH_TRACE")) print_stalls(driver, clicked);

                run.curl_ms = curl();
                const auto unpacked = scratch.path() / (addon.archive + std::to_string(i));
                run.unzip_ms = run_ms({"unzip", "-q", "-o", archive.string(), "-d", unpacked.string()});
                fs::remove_all(unpacked);
                if (i == 0) {
                    std::printf("  archive %.2f MB; warm-up: install %.0f ms, curl %.0f ms + unzip %.0f ms\n",
                                static_cast<double>(fs::file_size(archive)) / 1e6, run.install_ms, run.curl_ms, run.unzip_ms);
                    continue;
                }
                std::printf("  run %d: install %.0f ms (CPU: page %.0f ms, program %.0f ms); curl %.0f ms + unzip %.0f ms = %.0f ms; ratio %.2fx\n", i,
                            run.install_ms, run.cpu.page, run.cpu.program, run.curl_ms, run.unzip_ms, run.floor(), run.install_ms / run.floor());
                measured.push_back(run);
            }

            std::vector<double> install, server_asked, floor, target_gap, page_cpu, program_cpu;
            std::vector<double> phases(kPhases.size());
            for (const auto& run : measured) {
                install.push_back(run.install_ms);
                page_cpu.push_back(run.cpu.page);
                program_cpu.push_back(run.cpu.program);
                server_asked.push_back(run.server_asked_ms);
                floor.push_back(run.floor());
                // The target: the specified 500 ms pause plus 1.5 times the floor.
                target_gap.push_back(run.install_ms - (500 + 1.5 * run.floor()));
            }
            for (std::size_t p = 0; p < kPhases.size(); ++p) {
                std::vector<double> values;
                for (const auto& run : measured) values.push_back(run.phases[p]);
                phases[p] = median(values);
            }
            std::printf("addon_install_bench, %s (median of %d runs; loopback HTTPS)\n", addon.label.c_str(), runs);
            double placed = 0;
            for (std::size_t p = 0; p < kPlacedPhases; ++p) placed += phases[p];
            std::printf("  install, click to tracking file: %.0f ms (folders placed after %.0f ms)\n", median(install), placed);
            print_phases(phases, "    ");
            std::printf("    (the server saw the archive's request %.0f ms after the click)\n", median(server_asked));
            std::printf("    CPU meanwhile: page %.0f ms, program %.0f ms\n", median(page_cpu), median(program_cpu));
            std::printf("  floor, curl + unzip:             %.0f ms\n", median(floor));
            std::printf("  target, 500 ms + 1.5 x floor:    %.0f ms  (%s by %.0f ms)\n", median(install) - median(target_gap),
                        median(target_gap) <= 0 ? "target met" : "TARGET MISSED", std::abs(median(target_gap)));
        }

        std::vector<double> noop;
        for (int i = 0; i < 20; ++i) {
            const double start = epoch_ms_now();
            driver.execute("return true;");
            noop.push_back(epoch_ms_now() - start);
        }
        std::printf("  (the click includes a WebDriver command, no-op median %.1f ms)\n", median(noop));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "addon_install_bench: %s\n", error.what());
        return 1;
    }
#endif
}
