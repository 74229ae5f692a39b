/*
 * Checks how an archive gets into the app's data folder, either from a base64 payload or by
 * download, and how its file name is cleaned or refused on the way. Downloads go to a local HTTPS
 * server whose routes stand in for a real host, each route modelling one kind of answer: known
 * length, chunked, not a ZIP, missing, cut short or redirected. Progress events land in a
 * recording sink, and a fake clock shared with that sink makes their spacing measurable. Failed
 * downloads are judged by their error and by what remains in the data folder.
 */
#include "services/addons/zip_download.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "core/base64.hpp"
#include "core/http_client.hpp"
#include "support/https_server.hpp"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using testing::HttpsServer;
using testing::ScopedEnv;
using testing::ScopedRoutesAll;
using testing::TempDir;

TEST(ZipNames, BaseNameAndCleaning) {
    // Spaces around the name and a trailing slash are dropped and the last path part is kept. When
    // that part is ".." or is not valid UTF-8, the result is empty, which the callers can then
    // refuse.
    const std::vector<std::pair<std::string, std::string>> base{
        {"../../evil.zip", "evil.zip"}, {"  a.zip  ", "a.zip"}, {"dir/sub/", "sub"},
        {"x/..", ""},                   {"", ""},               {"bad\xff.zip", ""},
    };
    for (const auto& [given, expected] : base) EXPECT_EQ(zip_base_name(given), expected) << given;

    // Each character outside the allowed set becomes one underscore, so a two-byte letter gives
    // one, not two. Underscores at the ends are then trimmed, and ".zip" is added unless the name
    // already has it in some case: "My Addon (v2)" becomes "My_Addon__v2_", then "My_Addon__v2",
    // then "My_Addon__v2.zip". If nothing is left, the name is "addon.zip".
    const std::vector<std::pair<std::string, std::string>> cleaned{
        {"My Addon (v2)", "My_Addon__v2.zip"}, {"__.zip", ".zip"},        {"___", "addon.zip"},
        {"R\xc3\xa9sum\xc3\xa9.ZIP", "R_sum_.ZIP"}, {"ok-1.2_x.zip", "ok-1.2_x.zip"}, {"\xe2\x82\xac", "addon.zip"},
    };
    for (const auto& [given, expected] : cleaned) EXPECT_EQ(clean_zip_name(given), expected) << given;
}

TEST(ZipNames, PercentTable) {
    // A total of 0 means the length is unknown and gives a fixed 10. Otherwise the share is scaled
    // to 90, so 50 of 100 gives 45, and more bytes than announced still stop at 90.
    EXPECT_EQ(download_percent(5, 0), 10u);
    EXPECT_EQ(download_percent(0, 100), 0u);
    EXPECT_EQ(download_percent(1, 180), 1u);  // 0.5 rounds away from zero
    EXPECT_EQ(download_percent(50, 100), 45u);
    EXPECT_EQ(download_percent(100, 100), 90u);
    EXPECT_EQ(download_percent(500, 100), 90u);
}

class ZipStore : public ::testing::Test {
protected:
    TempDir m_home;
    // Declared after m_home because it is built from that path. Members are destroyed in reverse
    // order, so the variable is dealt with before the folder goes.
    ScopedEnv m_data{"XDG_DATA_HOME", (m_home / "data").c_str()};
    std::filesystem::path stored(const std::string& name) { return m_home / "data" / "com.kestrova.app" / name; }
};

TEST_F(ZipStore, SaveChecksNamesInOrderAndWritesBytes) {
    struct Case {
        std::string name, contents, code, message;
    };
    // Each row passes the checks of the rows above it and fails at the next one. The last has a
    // good name and fails only on its payload. A name with a space is refused here, whereas a
    // download cleans it.
    const std::vector<Case> refused{
        {"", "UEs=", "INVALID_PATH", "Invalid ZIP file name."},
        {"a..zip", "UEs=", "INVALID_PATH", "Invalid ZIP file name."},
        {"notes.txt", "UEs=", "INVALID_PATH", "Only .zip archives can be saved."},
        {"My Addon.zip", "UEs=", "INVALID_PATH", "ZIP file name contains invalid characters."},
        {"ok.zip", "@@@", "IO_ERROR", "Invalid base64 payload: "},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        auto result = save_zip_file(c.name, c.contents);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, c.code);
        // Only the start is compared, because the base64 message goes on with details.
        EXPECT_TRUE(result.error().message.starts_with(c.message)) << result.error().message;
    }
    // The payload is decoded before a file is created, so a bad one leaves nothing under the name.
    EXPECT_FALSE(std::filesystem::exists(stored("ok.zip")));

    // The folders in front are dropped rather than refused, and the extension is accepted in
    // capitals and stored as given. The literal is split because "d" and "a" are hex digits and
    // would otherwise be read as part of the \x04 escape.
    auto saved = save_zip_file("../../MyAddon.ZIP", encode_base64("PK\x03\x04" "data"));
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_EQ(*saved, stored("MyAddon.ZIP").string());
    EXPECT_EQ(testing::read_file(stored("MyAddon.ZIP")), "PK\x03\x04" "data");
}

// Keeps each payload in the order it was emitted. The lock covers writing only; the tests read the
// vectors after the download has returned.
struct RecordingSink final : EventSink {
    std::mutex mutex;
    std::vector<json> events;
    std::vector<std::chrono::steady_clock::time_point> times;
    // Points at the test's fake time. While it is null no times are recorded; once it is set,
    // times and events grow together and share their indexes.
    std::chrono::steady_clock::time_point* clock = nullptr;
    void emit(std::string_view name, const json& payload) override {
        std::lock_guard lock(mutex);
        EXPECT_EQ(name, "addon-download-progress");
        events.push_back(payload);
        if (clock) times.push_back(*clock);
    }
};

class ZipDownload : public ZipStore {
protected:
    void SetUp() override {
        auto& s = m_server.server();
        s.Get("/sized.zip", [](const httplib::Request& req, httplib::Response& res) {
            std::size_t size = std::stoul(req.get_param_value("n"));
            // The body must begin with "PK" to pass as an archive, so n has to be at least 2; a
            // smaller value would wrap the unsigned subtraction.
            std::string body = "PK" + std::string(size - 2, 'x');
            res.set_content(body, "application/zip");
        });
        s.Get("/chunked.zip", [](const httplib::Request&, httplib::Response& res) {
            // Sends three pieces of 100,000 bytes, at offsets 0, 100,000 and 200,000, and ends at
            // 300,000. A chunked answer carries no length, so the client cannot know the total.
            res.set_chunked_content_provider("application/zip", [](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= 300000) {
                    sink.done();
                    return true;
                }
                std::string piece = offset == 0 ? "PK" + std::string(99998, 'y') : std::string(100000, 'y');
                sink.write(piece.data(), piece.size());
                return true;
            });
        });
        // The content type claims a ZIP but the bytes do not, so only a look at the body can
        // refuse it.
        s.Get("/page.zip", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html>login</html>", "application/zip");
        });
        s.Get("/missing.zip", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no", "text/plain");
        });
        s.Get("/cut.zip", [](const httplib::Request&, httplib::Response& res) {
            // Announces 1,000,000 bytes, sends 1,002, then returns false on the next call, which
            // breaks the transfer off.
            res.set_content_provider(1000000, "application/zip",
                                     [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;
                                         std::string piece = "PK" + std::string(1000, 'c');
                                         sink.write(piece.data(), piece.size());
                                         return true;
                                     });
        });
        // Starts on HTTPS and points to plain HTTP, to show that the rule on the scheme also holds
        // after a redirect.
        s.Get("/to-http", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(std::string("http://") + testing::kForeignHost + "/sized.zip?n=10");
        });
        m_server.start();
        // Built only once the server is running, which is why the member is an optional.
        m_routes.emplace(m_server);
    }

    std::string url(const std::string& path) { return "https://media.forgecdn.net" + path; }

    // The display name "My Addon" is cleaned to "My_Addon.zip", the file the tests look for. The
    // default id switches progress events on.
    Result<std::string> download(const std::string& path, std::optional<std::string> id = "p1") {
        m_events.clock = &m_now;
        // Time passes only when the download asks for it, so at 50 ms a look the 200 ms between
        // events takes four looks, whatever the speed of the machine.
        return download_zip_from_url({url(path), "My Addon", id}, m_events, [this] {
            // Each look at the clock moves it on by 50 ms.
            m_now += 50ms;
            return m_now;
        });
    }

    // Declared before m_routes, so the routes are destroyed while the server still exists.
    HttpsServer m_server;
    std::optional<ScopedRoutesAll> m_routes;
    RecordingSink m_events;
    std::chrono::steady_clock::time_point m_now{};
};

TEST_F(ZipDownload, KnownLengthStreamsWithThrottledProgress) {
    auto result = download("/sized.zip?n=1000000");
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(*result, stored("My_Addon.zip").string());
    EXPECT_EQ(std::filesystem::file_size(stored("My_Addon.zip")), 1000000u);

    ASSERT_GE(m_events.events.size(), 2u);
    EXPECT_EQ(m_events.events.front()["id"], "p1");
    EXPECT_EQ(m_events.events.front()["total"], 1000000);
    // The last event is left out of the loop because the closing one is sent whether or not 200 ms
    // have passed. Writing i + 1 < size also avoids a wrap when the list is empty.
    for (std::size_t i = 0; i + 1 < m_events.events.size(); ++i) {
        EXPECT_LE(m_events.events[i]["percent"].get<unsigned>(), 90u);
        if (i > 0) {
            EXPECT_GE(m_events.times[i] - m_events.times[i - 1], 200ms);
        }
    }
    const json& last = m_events.events.back();
    EXPECT_EQ(last["loaded"], 1000000);
    // Even a complete download ends at 90 here, the top of the scale that download_percent gives.
    EXPECT_EQ(last["percent"], 90);
    std::vector<std::string> keys;
    for (auto it = last.begin(); it != last.end(); ++it) keys.push_back(it.key());
    // The keys are compared in order, so the payload must keep the order in which they were
    // inserted.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "loaded", "total", "percent"}));
}

TEST_F(ZipDownload, UnknownLengthReportsTenPercentUntilTheEnd) {
    auto result = download("/chunked.zip");
    ASSERT_TRUE(result.has_value()) << result.error().message;
    ASSERT_GE(m_events.events.size(), 2u);
    for (std::size_t i = 0; i + 1 < m_events.events.size(); ++i) {
        // An unknown length is reported as total 0, which download_percent turns into 10 for each
        // event but the last.
        EXPECT_EQ(m_events.events[i]["total"], 0);
        EXPECT_EQ(m_events.events[i]["percent"], 10);
    }
    // Once the transfer is over the size is known, so the closing event jumps from 10 to 90.
    EXPECT_EQ(m_events.events.back()["percent"], 90);
    EXPECT_EQ(m_events.events.back()["loaded"], 300000);
}

TEST_F(ZipDownload, FailuresAndWhatTheyLeave) {
    auto missing = download("/missing.zip");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, "IO_ERROR");
    EXPECT_EQ(missing.error().message, "Download failed: 404 Not Found");
    EXPECT_FALSE(std::filesystem::exists(stored("My_Addon.zip")));

    // The status is judged before a body piece is reported. The sink is shared by the downloads in
    // this test, so this also sets the starting point for the count below.
    EXPECT_TRUE(m_events.events.empty());

    auto page = download("/page.zip");
    ASSERT_FALSE(page.has_value());
    EXPECT_EQ(page.error().message, "Download URL did not return a ZIP archive");
    EXPECT_FALSE(std::filesystem::exists(stored("My_Addon.zip")));
    EXPECT_EQ(m_events.events.size(), 1u);  // the first piece's event, no final one

    auto cut = download("/cut.zip");
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error().code, "IO_ERROR");
    // An empty name gives the data folder itself. Listing it whole would also reveal a temporary
    // file left under some other name.
    EXPECT_EQ(testing::names_in(stored("")), std::vector<std::string>{});  // no partial file stays

    auto redirected = download("/to-http");
    ASSERT_FALSE(redirected.has_value());
    // A bad redirect surfaces as a failed transfer; INVALID_URL is for the address the caller
    // passed in.
    EXPECT_EQ(redirected.error().code, "IO_ERROR");
}

TEST_F(ZipDownload, UrlChecksAndSilentDownloads) {
    struct Case {
        std::string url, message;
    };
    const std::vector<Case> refused{
        {"HTTPS://" + std::string(testing::kForeignHost) + "/a.zip", "Download URL must be HTTP(S)."},
        {"ftp://host/a.zip", "Download URL must be HTTP(S)."},
        {"http://host/a.zip", "Download URL must be HTTPS."},
    };
    for (const auto& c : refused) {
        auto result = download_zip_from_url({c.url, "a.zip", std::nullopt}, m_events);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, "INVALID_URL");
        EXPECT_EQ(result.error().message, c.message);
    }
    // The address is good here, so the refusal comes from the name: cleaning keeps dots, and the
    // double dot is then rejected.
    auto bad_name = download_zip_from_url({url("/sized.zip?n=10"), "a..zip", std::nullopt}, m_events);
    ASSERT_FALSE(bad_name.has_value());
    EXPECT_EQ(bad_name.error().message, "Invalid ZIP file name.");

    // Spaces around the address are trimmed, a name of underscores alone falls back to
    // "addon.zip", and without an id no progress event is sent.
    auto quiet = download_zip_from_url({"  " + url("/sized.zip?n=10") + " ", "___", std::nullopt}, m_events);
    ASSERT_TRUE(quiet.has_value()) << quiet.error().message;
    EXPECT_EQ(*quiet, stored("addon.zip").string());
    EXPECT_TRUE(m_events.events.empty());
}

}  // namespace
}  // namespace kestrova
