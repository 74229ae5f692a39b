// Install benchmark (not a test): one 5 MB addon of three folders installed as a user would, from
// the Browse card's Install button in the real program, timed from the click until the tracking
// file with the new version is on disk. The floor is the same archive fetched with curl from the
// same loopback server plus unzip into a scratch folder, measured in the same run; the figure is
// the ratio of the two.
//
//   addon_install_bench [runs]     (re-runs itself under xvfb-run when there is no display)
#include <cstdio>
#include <cstdlib>

#ifndef KESTROVA_NO_APP
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstring>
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

constexpr long long kAddonId = 9001;
const std::string kTitle = "Bench Hoard";
const std::string kVersion = "4.2.0";
const std::vector<std::string> kFolders = {"BenchHoard", "BenchHoard_Media", "BenchHoard_Options"};

// Three folders, a .toc and a little Lua each, and random textures that do not compress, so the
// archive is about as large as its contents (~5 MB).
void write_big_addon(const fs::path& root) {
    std::mt19937_64 random(7);
    const std::vector<int> textures = {8, 10, 7};
    constexpr std::size_t kTextureBytes = 200'000;
    for (std::size_t f = 0; f < kFolders.size(); ++f) {
        const auto& name = kFolders[f];
        const auto folder = root / name;
        std::string toc = "## Interface: 30300\n## Title: " + kTitle + "\n## Version: " + kVersion + "\n" + name + ".lua\n";
        std::string lua;
        for (int line = 0; line < 300; ++line) lua += name + "_Values[" + std::to_string(line) + "] = " + std::to_string(random() % 100000) + "\n";
        testing::write_file(folder / (name + ".toc"), toc);
        testing::write_file(folder / (name + ".lua"), lua);
        for (int t = 0; t < textures[f]; ++t) {
            std::string bytes(kTextureBytes, '\0');
            for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
                const auto word = random();
                std::memcpy(bytes.data() + i, &word, 8);
            }
            testing::write_file(folder / "Textures" / ("Texture" + std::to_string(t) + ".blp"), bytes);
        }
    }
}

std::vector<Json> catalogue() {
    std::vector<Json> records = {
        GeneratedFixtures::record(kAddonId, kTitle, kFolders, kVersion, "BenchHoard.zip", 100'000)};
    for (long long id = 1; id < 30; ++id) {
        records.push_back(GeneratedFixtures::record(id, "Filler Addon " + std::to_string(id), {"Filler" + std::to_string(id)},
                                                    "1.0." + std::to_string(id), "Filler.zip", 1'000 - id));
    }
    return records;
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

struct Run {
    double install_ms = 0;
    double to_request_ms = 0;
    double curl_ms = 0;
    double unzip_ms = 0;
};

// Shows Browse on the server's page and searches for the addon until its card is the only one.
void find_card(e2e::WebDriverClient& driver, const GameServer& server) {
    e2e::open_server(driver, server.id);
    e2e::open_tab(driver, "Browse Addons");
    driver.wait_for("document.querySelectorAll('.addon-list .addon-card').length === 30", 30s);
    // A search typed while the tab is still settling can be dropped (the listing comes back), so
    // it is typed again until the card stands alone.
    for (int attempt = 1;; ++attempt) {
        e2e::fill(driver, ".browse-search", "");
        e2e::fill(driver, ".browse-search", "hoard");
        try {
            driver.wait_for("document.querySelectorAll('.addon-list .addon-card').length === 1", 4s);
            return;
        } catch (const std::exception&) {
            if (attempt == 3) throw;
        }
    }
}

// Clicks Install on the card; answers the time of the click command (the WebDriver round trip is
// included, see the no-op figure printed beside).
double click_install(e2e::WebDriverClient& driver) {
    const std::string find = "const card = [...document.querySelectorAll('.addon-card')]"
                             ".find((c) => c.querySelector('.addon-title')?.textContent.trim() === " + Json(kTitle).dump() + ");"
                             "const button = card && [...card.querySelectorAll('button')]"
                             ".find((b) => !b.disabled && b.textContent.trim() === 'Install');";
    driver.wait_for("(() => {" + find + " return !!button; })()", 10s);
    const double start = epoch_ms_now();
    driver.execute(find + " button.click(); return true;");
    return start;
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
    try {
        GeneratedFixtures fixtures;
        write_big_addon(fixtures.addon_folder("BenchHoard"));
        fixtures.set_catalogue(catalogue());
        // When the program asks for the archive: splits the install time into before and after the download.
        auto asked = std::make_shared<std::atomic<double>>(0);
        auto options = backend_options(fixtures);
        options.on_request = [asked](const fake_backend::RecordedRequest& request) {
            if (request.path.ends_with("/BenchHoard.zip") && request.header("user-agent").find("curl") == std::string::npos) {
                asked->store(epoch_ms_now());
            }
        };
        fake_backend::FakeBackend backend(options);

        // One server per run (plus a warm-up) so every install starts from an empty AddOns folder.
        std::vector<GameServer> servers;
        for (int i = 0; i <= runs; ++i) servers.push_back({"bench-server-" + std::to_string(i), "Realm" + std::to_string(i), {}});
        AppSession app(guest_with_servers(backend, servers));
        app.wait_for_version();
        auto& driver = app.driver();
        PageOnFailure page_on_failure(driver);

        testing::TempDir scratch;
        const auto url = fake_backend::site_base() + "/wp-content/uploads/addons/BenchHoard.zip";
        const auto host = fake_backend::site_base().substr(std::string("https://").size());
        const auto archive = scratch.path() / "BenchHoard.zip";
        const auto curl = [&] {
            return run_ms({"curl", "-sS", "--fail", "--cacert", fake_backend::FakeBackend::ca_file().string(),
                           "--connect-to", host + ":443:127.0.0.1:" + std::to_string(backend.port()), "-o",
                           archive.string(), url});
        };

        std::vector<Run> measured;
        for (int i = 0; i <= runs; ++i) {
            const auto& server = servers[static_cast<std::size_t>(i)];
            const auto addons = e2e::addons_dir(game_of(app.home(), server));
            find_card(driver, server);
            const auto tracking_file = addons / kFolders.front() / (kFolders.front() + ".kestrova");
            Run run;
            const double clicked = click_install(driver);
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (!tracked(tracking_file)) {
                if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("no tracking file after 60 s");
                std::this_thread::sleep_for(1ms);
            }
            run.install_ms = epoch_ms_now() - clicked;
            run.to_request_ms = asked->load() - clicked;
            for (const auto& folder : kFolders) {
                if (!fs::is_directory(addons / folder)) throw std::runtime_error("the install left no " + folder);
            }
            e2e::expect_text(driver, "Your addon was installed!", 30s);

            run.curl_ms = curl();
            const auto unpacked = scratch.path() / ("run" + std::to_string(i));
            run.unzip_ms = run_ms({"unzip", "-q", "-o", archive.string(), "-d", unpacked.string()});
            if (i == 0) {
                std::printf("  archive %.2f MB; warm-up: install %.0f ms, curl %.0f ms + unzip %.0f ms\n",
                            static_cast<double>(fs::file_size(archive)) / 1e6, run.install_ms, run.curl_ms, run.unzip_ms);
                continue;
            }
            std::printf("  run %d: install %.0f ms (archive asked for after %.0f ms); curl %.0f ms + unzip %.0f ms = %.0f ms; ratio %.2fx\n", i,
                        run.install_ms, run.to_request_ms, run.curl_ms, run.unzip_ms, run.curl_ms + run.unzip_ms,
                        run.install_ms / (run.curl_ms + run.unzip_ms));
            measured.push_back(run);
        }

        std::vector<double> noop;
        for (int i = 0; i < 20; ++i) {
            const double start = epoch_ms_now();
            driver.execute("return true;");
            noop.push_back(epoch_ms_now() - start);
        }
        std::vector<double> install, to_request, floor, ratio;
        for (const auto& run : measured) {
            install.push_back(run.install_ms);
            to_request.push_back(run.to_request_ms);
            floor.push_back(run.curl_ms + run.unzip_ms);
            ratio.push_back(run.install_ms / (run.curl_ms + run.unzip_ms));
        }
        std::printf("addon_install_bench (median of %d runs; 5 MB addon, 3 folders, loopback HTTPS)\n", runs);
        std::printf("  install, click to tracking file: %.0f ms (includes a WebDriver command, no-op median %.1f ms)\n",
                    median(install), median(noop));
        std::printf("    of which click to the archive's request: %.0f ms\n", median(to_request));
        std::printf("  floor, curl + unzip:             %.0f ms\n", median(floor));
        std::printf("  ratio                            %.2fx  (target <= 1.5x: %s)\n", median(ratio),
                    median(ratio) <= 1.5 ? "target met" : "TARGET MISSED");
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "addon_install_bench: %s\n", error.what());
        return 1;
    }
#endif
}
