// Browse render benchmark (not a test): with a catalogue of 3,000 addons served by the fake
// backend, the time the real program's Browse tab takes to show one page of 30 cards in each of
// its views after the view's button is pressed, measured in the page with performance.now() until
// the cards are in the DOM and until a frame has passed after that.
//
//   browse_render_bench [switches per view]     (re-runs itself under xvfb-run when there is no display)
#include <cstdio>
#include <cstdlib>

#ifndef KESTROVA_NO_APP
#include <algorithm>
#include <array>
#include <stdexcept>
#include <thread>

#include "app_bench_support.hpp"

namespace {

using namespace kestrova;
using namespace kestrova::bench;
using namespace std::chrono_literals;

constexpr int kCatalogueSize = 3000;
constexpr int kFullCataloguePages = kCatalogueSize / 100;  // the page loads the full catalogue 100 at a time

std::vector<Json> catalogue() {
    static const std::array<const char*, 8> kWords = {"Raid", "Bag", "Quest", "Loot", "Frame", "Map", "Chat", "Auction"};
    std::vector<Json> records;
    records.reserve(kCatalogueSize);
    for (long long id = 1; id <= kCatalogueSize; ++id) {
        const std::string word = kWords[static_cast<std::size_t>(id) % kWords.size()];
        const auto title = word + " Helper " + std::to_string(id);
        records.push_back(GeneratedFixtures::record(id, title, {word + "Helper" + std::to_string(id)},
                                                    "1." + std::to_string(id % 10) + ".0",
                                                    word + "Helper" + std::to_string(id) + ".zip", (id * 7919) % 100'000));
    }
    return records;
}

struct View {
    std::string label;
    std::string selector;
};

const std::vector<View> kViews = {{"Simple", "table.addon-table tr.addon-row-simple"},
                                  {"Grid", ".addon-grid .addon-card-grid"},
                                  {"Default", ".addon-list .addon-card"}};

// Presses the view's button; answers {dom, frame}: ms until 30 cards of the view are in the DOM,
// and until a frame has been painted after that.
constexpr const char* kSwitchView = R"JS(
    const [label, selector, want] = arguments;
    const done = arguments[arguments.length - 1];
    const button = [...document.querySelectorAll('.browse-toolbar button')].find((b) => b.textContent.trim() === label);
    if (!button) return done({ error: 'no view button ' + label });
    let dom = null;
    const observer = new MutationObserver(() => check());
    const check = () => {
      if (dom !== null || document.querySelectorAll(selector).length < want) return;
      dom = performance.now() - start;
      observer.disconnect();
      requestAnimationFrame(() => setTimeout(() => done({ dom, frame: performance.now() - start }), 0));
    };
    observer.observe(document.body, { childList: true, subtree: true });
    const start = performance.now();
    button.click();
    queueMicrotask(check);
)JS";

}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef KESTROVA_NO_APP
    (void)argc;
    (void)argv;
    std::puts("browse_render_bench: built without the program or the end-to-end support; nothing to measure");
    return 0;
#else
    ensure_display(argc, argv);
    if (std::getenv("KESTROVA_APP_BINARY") == nullptr) ::setenv("KESTROVA_APP_BINARY", KESTROVA_APP_PATH, 1);
    const int switches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    try {
        GeneratedFixtures fixtures;
        fixtures.set_catalogue(catalogue());
        fake_backend::FakeBackend backend(backend_options(fixtures));
        const GameServer server{"bench-server-1", "Northrend", {}};
        AppSession app(guest_with_servers(backend, {server}));
        app.wait_for_version();
        auto& driver = app.driver();
        PageOnFailure page_on_failure(driver);

        // Numbered pages, so each view shows exactly one page of 30 cards.
        driver.execute(
            "localStorage.setItem('kestrova_browse_pagination_mode', 'pages');"
            "localStorage.setItem('kestrova_browse_view_mode', 'default'); return true;");
        e2e::open_server(driver, server.id);
        e2e::open_tab(driver, "Browse Addons");
        const auto last_page = backend.wait_for_request(
            [](const fake_backend::RecordedRequest& r) {
                return r.path == "/wp-json/wp/v2/wotlk-addons" && r.param("per_page") == "100" &&
                       r.param("page") == std::to_string(kFullCataloguePages);
            },
            60s);
        if (!last_page) throw std::runtime_error("the page did not load the full catalogue");
        driver.wait_for("document.querySelectorAll('.addon-list .addon-card').length === 30", 30s);
        std::this_thread::sleep_for(1s);  // the full catalogue settles into the tab

        driver.set_script_timeout(30s);
        std::map<std::string, std::vector<double>> dom, frame;
        for (int round = 0; round <= switches; ++round) {
            for (const auto& view : kViews) {
                const auto figures = driver.execute_async(kSwitchView, Json::array({view.label, view.selector, 30}));
                if (figures.contains("error")) throw std::runtime_error(figures["error"].get<std::string>());
                if (driver.execute("return document.querySelectorAll(arguments[0]).length;", Json::array({view.selector})) != 30) {
                    throw std::runtime_error(view.label + " does not show one page of 30 cards");
                }
                if (round > 0) {  // the first round warms up
                    dom[view.label].push_back(figures["dom"].get<double>());
                    frame[view.label].push_back(figures["frame"].get<double>());
                }
                std::this_thread::sleep_for(150ms);
            }
        }
        std::printf("browse_render_bench (median of %d switches per view; %d addons in the catalogue, 30 cards a page)\n",
                    switches, kCatalogueSize);
        for (const auto& view : kViews) {
            std::printf("  %-8s cards in the DOM %6.1f ms, next frame %6.1f ms\n", view.label.c_str(),
                        median(dom[view.label]), median(frame[view.label]));
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "browse_render_bench: %s\n", error.what());
        return 1;
    }
#endif
}
