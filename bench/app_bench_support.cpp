/*
 * Shared groundwork for benchmarks that drive the real program: a display, generated backend
 * fixtures, session options and timing helpers. GeneratedFixtures lays out a fixture directory,
 * record and set_catalogue fill its catalogue, and backend_options points the fake backend at it.
 * guest_with_servers then passes that backend's environment on to the app session.
 */
#include "app_bench_support.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kestrova::bench {

namespace fs = std::filesystem;

// Call this before any other work: without a display it replaces the process with xvfb-run, which
// starts the same command line again from main. The second start finds DISPLAY set and returns at
// once.
void ensure_display(int argc, char** argv) {
    if (std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr) return;
    // With -a xvfb-run picks a free display number, so parallel runs do not collide.
    std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                               const_cast<char*>("-screen 0 1920x1080x24")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp("xvfb-run", args.data());
    // execvp returns only when it fails, for instance when xvfb-run is not installed.
    std::perror("xvfb-run");
    std::exit(1);
}

GeneratedFixtures::GeneratedFixtures() {
    const fs::path source = KESTROVA_BACKEND_FIXTURES;
    for (const auto* file : {"users.json", "addon_site.json"}) fs::copy_file(source / file, path() / file);
    fs::create_directories(path() / "catalogue");
    fs::create_directories(path() / "addons");
}

// Derives the varying fields from the id, so a given id gets the same category, author and date
// each time. Id 9001 gives 9001 % 4 = 1, the second category.
Json GeneratedFixtures::record(long long id, const std::string& title, const std::vector<std::string>& folders,
                               const std::string& version, const std::string& archive_name, long long installs) {
    static const std::vector<std::pair<int, std::string>> kCategories = {
        {3, "Quests"}, {5, "Loot"}, {7, "Raids"}, {9, "Bags"}};
    const auto& category = kCategories[static_cast<std::size_t>(id) % kCategories.size()];
    Json folder_list = Json::array();
    // The first folder is flagged "1" and the rest "0", so callers must put the main folder first.
    for (std::size_t i = 0; i < folders.size(); ++i) folder_list.push_back({folders[i], i == 0 ? "1" : "0"});
    char date[32];
    // Days stay within 1 to 28, valid in every month: id 9001 gives 2025-02-14.
    std::snprintf(date, sizeof date, "2025-%02lld-%02lldT10:00:00", 1 + id % 12, 1 + id % 28);
    return {{"id", id},
            {"title", {{"rendered", title}}},
            {"content", {{"rendered", "<p>" + title + " keeps an eye on the things that matter in a raid.</p>"}}},
            {"date", date},
            {"modified", date},
            {"author_name", id % 2 ? "Aria Vale" : "Borin Ash"},
            {"post_author", id % 2 ? 42 : 43},
            {"addon_categories", {category.second}},
            {"addon_category", {category.first}},
            {"post_type", "wotlk-addons"},
            {"type", "wotlk-addons"},
            {"link", "{{site}}/addons/addon-" + std::to_string(id) + "/"},
            {"status", "publish"},
            {"custom_fields",
             {{"version", version},
              {"file", "{{site}}/wp-content/uploads/addons/" + archive_name},
              {"folder_list", folder_list},
              {"title_toc", title},
              {"installs", installs},
              {"summary", title + " keeps an eye on the things that matter in a raid."}}}};
}

void GeneratedFixtures::set_catalogue(const std::vector<Json>& records) {
    testing::write_file(path() / "catalogue" / "wotlk-addons.json", Json(records).dump());
}

// Only builds the path; the caller creates the folder by writing into it.
fs::path GeneratedFixtures::addon_folder(const std::string& name) const { return path() / "addons" / name; }

fake_backend::Options backend_options(const GeneratedFixtures& fixtures) {
    fake_backend::Options options;
    options.fixtures = fixtures.path();
    return options;
}

AppSession::Options guest_with_servers(const fake_backend::FakeBackend& backend, std::vector<GameServer> servers) {
    AppSession::Options options;
    for (const auto& [name, value] : backend.environment()) options.environment[name] = value;
    return e2e::guest_with_servers(std::move(options), std::move(servers));
}

// Prints only when more exceptions are in flight than m_exceptions holds, so a normal exit stays
// silent. Declare the object after the session, so that it is destroyed while the driver can still
// read the page.
PageOnFailure::~PageOnFailure() {
    if (std::uncaught_exceptions() > m_exceptions) {
        std::fprintf(stderr, "the page showed:\n%s\n", e2e::page_text(m_driver).c_str());
    }
}

// Averages the two middle values for an even count, so 10, 20, 40, 50 gives 30; an empty list
// gives 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Uses the system clock because callers subtract these values from the page's Date.now() times,
// which count from the same epoch; a steady clock would not line up.
double epoch_ms_now() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace kestrova::bench
