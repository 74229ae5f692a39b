// Outside input against the real window: archives from the fake backend that would fill the disk or
// take long to unpack, game-folder commands aimed at the home folder, and pages trying to move the
// window away from the program's own page.
#include <gtest/gtest.h>

#include "page_helpers.hpp"
#include "support/fake_browser.hpp"
#include "support/zip_fixture.hpp"

namespace kestrova::e2e {
namespace {

namespace fs = std::filesystem;
using fake_backend::FakeBackend;

fs::path game_folder(const fs::path& home) { return home / "Games" / "Realm"; }

// The bytes of an archive made by `entries`, then patched by `damage`.
std::string archive_bytes(const std::vector<testing::FixtureEntry>& entries,
                          const std::function<void(const fs::path&)>& damage = {}) {
    testing::TempDir work;
    const auto path = work / "a.zip";
    if (!testing::write_zip(path, entries)) throw std::runtime_error("cannot write the archive");
    if (damage) damage(path);
    return testing::read_file(path);
}

// Three stored entries of 1,000 bytes whose headers claim 3 GiB each.
std::string bomb_archive() {
    const std::string data(1000, 'A');
    return archive_bytes({{.name = "Bomb/a.bin", .data = data}, {.name = "Bomb/b.bin", .data = data},
                          {.name = "Bomb/c.bin", .data = data}},
                         [](const fs::path& path) {
                             testing::patch_bytes(path, std::string("\xE8\x03\0\0\xE8\x03\0\0\x0A\0", 10),
                                                  std::string("\xE8\x03\0\0\0\0\0\xC0\x0A\0", 10));
                         });
}

// Many tiny entries: legal, but seconds of work to unpack.
std::string crowded_archive() {
    std::vector<testing::FixtureEntry> entries;
    for (int i = 0; i < 30000; ++i) {
        entries.push_back({.name = "Crowd/f" + std::to_string(i / 1000) + "/" + std::to_string(i) + ".lua", .data = "x"});
    }
    return archive_bytes(entries);
}

void serve_archive(FakeBackend& backend, const std::string& name, std::string bytes) {
    backend.script("GET", "/wp-content/uploads/addons/" + name,
                   [bytes = std::move(bytes)](const httplib::Request&, httplib::Response& res) {
                       res.set_content(bytes, "application/zip");
                   });
}

class OutsideInput : public ::testing::Test {
  protected:
    void SetUp() override {
        serve_archive(backend, "bomb.zip", bomb_archive());
        serve_archive(backend, "crowd.zip", crowded_archive());
        auto options = app_options(backend);
        options.prepare_home = [previous = options.prepare_home](const fs::path& home) {
            if (previous) previous(home);
            make_game_folder(game_folder(home), "logon.example.test");
            fs::create_directories(home / "data");  // a home folder may well have one
        };
        m_app = std::make_unique<AppSession>(options);
        m_app->wait_for_version();
    }
    AppSession& app() { return *m_app; }
    fs::path addons() { return game_folder(app().home()) / "Interface" / "AddOns"; }

    // Downloads `name` from the fake backend and unpacks it into AddOns while the page keeps
    // calling a sync command: the extraction's outcome, how many sync answers came while it was
    // pending and the fastest and slowest of them in milliseconds.
    Json unpack_while_calling(const std::string& name) {
        app().driver().set_script_timeout(120s);
        return app().driver().execute_async(R"JS(
            const [url, name, addons, done] = arguments;
            const shell = window.__KESTROVA__;
            (async () => {
                const zipPath = await shell.invoke('download_zip_from_url', { url, fileName: name });
                let outcome = null;
                const extraction = shell.invoke('extract_zip', { zipPath, extractPath: addons })
                    .then((value) => { outcome = { ok: value }; }, (error) => { outcome = { error }; });
                const trips = [];
                while (outcome === null) {
                    const start = performance.now();
                    await shell.invoke('get_app_info');
                    if (outcome === null) trips.push(performance.now() - start);
                }
                await extraction;
                return { outcome, pending: trips.length, fastest: Math.min(...trips), slowest: Math.max(...trips) };
            })().then(done, (error) => done({ thrown: String(error && error.message || error) }));
        )JS",
                                             Json::array({fake_backend::site_base() + "/wp-content/uploads/addons/" + name,
                                                          name, addons().string()}));
    }

    FakeBackend backend{backend_options(kApiKey)};
    std::unique_ptr<AppSession> m_app;
};

TEST_F(OutsideInput, ABombIsRefusedBeforeAnythingIsWritten) {
    const auto before = testing::names_in(addons());
    const Json answer = unpack_while_calling("bomb.zip");
    ASSERT_TRUE(answer.contains("outcome")) << answer.dump();
    EXPECT_EQ(answer["outcome"]["error"]["code"], "ZIP_TOO_LARGE") << answer.dump();
    EXPECT_EQ(testing::names_in(addons()), before);
}

// Unpacking runs off the window's thread: sync commands keep answering while it is pending.
TEST_F(OutsideInput, TheWindowAnswersWhileALargeArchiveUnpacks) {
    const Json answer = unpack_while_calling("crowd.zip");
    ASSERT_TRUE(answer.contains("outcome")) << answer.dump();
    ASSERT_TRUE(answer["outcome"].contains("ok")) << answer.dump();
    EXPECT_TRUE(fs::exists(addons() / "Crowd/f29/29999.lua"));
    ASSERT_GE(answer["pending"].get<int>(), 1) << "no sync command answered while the archive unpacked";
    EXPECT_LT(answer["fastest"].get<double>(), 250.0) << answer.dump();
}

TEST_F(OutsideInput, GameFolderCommandsRefuseTheHomeFolder) {
    const auto home = app().home().string();
    const Json ensured = app().invoke("ensure_addons_folder", {{"directoryPath", home}});
    EXPECT_EQ(ensured["error"]["code"], "INVALID_PATH") << ensured.dump();
    const Json writable = app().invoke("check_addons_folder_writable", {{"gameDir", app().data_dir().string()}});
    EXPECT_EQ(writable["error"]["code"], "INVALID_PATH") << writable.dump();
    EXPECT_FALSE(fs::exists(app().home() / "Interface"));
    // The game folder itself is fine.
    EXPECT_EQ(app().invoke("ensure_addons_folder", {{"directoryPath", game_folder(app().home()).string()}}),
              (Json{{"ok", nullptr}}));
}

// Script on the page cannot take the window elsewhere: not to an outside page (nor is it handed to
// the browser without a click), and not to a foreign host under the program's own scheme.
TEST_F(OutsideInput, TheWindowStaysOnItsOwnPage) {
    auto& driver = app().driver();
    driver.execute("window.__stillHere = true; return true;");
    const Json fetched = driver.execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        const attempt = (url) => fetch(url).then((r) => r.ok ? 'served' : 'status ' + r.status, () => 'refused');
        Promise.all([attempt('/index.html'), attempt('//evil.example/index.html')]).then(done);
    )JS");
    EXPECT_EQ(fetched, Json::array({"served", "refused"}));
    for (const std::string target : {"https://files.example.test/", "//evil.example/index.html", "about:blank"}) {
        driver.execute("location.href = arguments[0]; return true;", Json::array({target}));
    }
    // Whatever is refused never shows: the page with its own state is still there a while later.
    EXPECT_FALSE(eventually([&] {
        try {
            return driver.execute("return window.__stillHere !== true || !location.href.startsWith('kestrova://app/')")
                .get<bool>();
        } catch (const std::exception&) {
            return true;  // the page went away
        }
    }, 3s));
    keep_screen("hardening_own_page");
    EXPECT_TRUE(FakeBrowser::opened(app().home()).empty());
}

}  // namespace
}  // namespace kestrova::e2e
