/*
 * Runs the update check through real_updater_ports against a local HTTPS server, so fetching,
 * downloading, verifying and replacing the file work together. The fixture serves a manifest and a
 * package, and each test sets the status, the served bytes or the transfer mode before calling
 * check. The outcome is read from three places: the events, the state and the contents of the
 * running AppImage file.
 */
#include "services/updater/updater_ports.hpp"

#include <gtest/gtest.h>

#include "services/updater/minisign_signer.hpp"
#include "services/updater/update_check.hpp"
#include "support/https_server.hpp"
#include "support/recording_sink.hpp"

namespace kestrova {
namespace {

using testing::HttpsServer;
using testing::RecordingSink;
using testing::ScopedRoutesAll;
using testing::TempDir;

// The real ports against a local feed: a running "AppImage" in a temporary folder is replaced by
// the package the feed announces, only when its signature verifies.
class UpdaterOverHttps : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& s = m_server.server();
        // The handlers read the fixture's members at request time, so a test can still change them
        // after SetUp.
        s.Get("/desktop/latest.json", [this](const httplib::Request&, httplib::Response& res) {
            if (m_feed_status != 200) {
                res.status = m_feed_status;
                res.set_content("missing", "text/plain");
                return;
            }
            // Offers the package only under the key with the appimage suffix, the first of the two
            // that check passes to the updater.
            json manifest = {{"version", "2.1.0"},
                             {"notes", "Fixes"},
                             {"platforms",
                              {{"linux-x86_64-appimage",
                                {{"url", url("/pkg/Kestrova.AppImage")}, {"signature", m_signature}}}}}};
            res.set_content(manifest.dump(), "application/json");
        });
        s.Get("/pkg/Kestrova.AppImage", [this](const httplib::Request&, httplib::Response& res) {
            if (!m_chunked) {
                res.set_content(m_served, "application/octet-stream");
                return;
            }
            // A chunked response has no Content-Length. The provider is called again with the
            // offset reached so far: 200000 bytes take 48 pieces of 4096 and one of 3392, and the
            // next call ends the transfer.
            res.set_chunked_content_provider("application/octet-stream", [this](std::size_t offset,
                                                                                httplib::DataSink& sink) {
                if (offset >= m_served.size()) {
                    sink.done();
                    return true;
                }
                sink.write(m_served.data() + offset, std::min<std::size_t>(4096, m_served.size() - offset));
                return true;
            });
        });
        m_server.start();
        m_routes.emplace(m_server);
        // Known old contents let a test tell a replaced file from an untouched one.
        testing::write_file(m_running, "old program");
    }

    static std::string url(const std::string& path) {
        return std::string("https://") + testing::kForeignHost + path;
    }

    std::vector<std::string> check(UpdateState& state) {
        PackageInstallerEnvironment environment;
        environment.appimage = m_running;
        // Replacing an AppImage is a plain file operation, so any call to the runner fails the
        // test.
        environment.run = [](const std::vector<std::string>&) -> std::expected<int, std::string> {
            ADD_FAILURE() << "an AppImage update runs no installer";
            return 1;
        };
        // Captures locals by reference, which works because the factory is used only inside
        // run_update_check, before this method returns.
        UpdaterFactory factory = [&] {
            return Updater::build({{url("/desktop/latest.json")},
                                   m_signer.public_key_setting(),
                                   "2.0.7",
                                   {"linux-x86_64-appimage", "linux-x86_64"},
                                   PackageKind::AppImage},
                                  real_updater_ports(environment));
        };
        RecordingSink sink;
        run_update_check(sink, state, factory);
        return sink.events();
    }

    testing::MinisignSigner m_signer;
    std::string m_package = std::string(200000, 'n');
    // Needs the signer and the package, so it must stay declared after both.
    std::string m_signature = m_signer.sign(m_package);
    // A separate copy: changing the served bytes leaves the signature and the expected package as
    // they were.
    std::string m_served = m_package;
    int m_feed_status = 200;
    bool m_chunked = false;
    TempDir m_dir;
    std::filesystem::path m_running = m_dir / "Kestrova.AppImage";
    HttpsServer m_server;
    // Filled only after the server has started. Being declared after the server, it is also
    // destroyed before it.
    std::optional<ScopedRoutesAll> m_routes;
};

TEST_F(UpdaterOverHttps, VerifiedPackageReplacesTheRunningAppImage) {
    UpdateState state;
    const auto events = check(state);
    // Checking, available, at least one progress event, the final 100 and downloaded make five.
    // The number of progress events depends on how the data arrives, so the end is addressed from
    // the back.
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events[1], R"(update-available {"version":"2.1.0","notes":"Fixes"})");
    EXPECT_EQ(events[events.size() - 2], "update-progress 100");
    EXPECT_EQ(events.back(), R"(update-downloaded {"version":"2.1.0","notes":"Fixes"})");
    EXPECT_TRUE(state.ready);
    EXPECT_EQ(testing::read_file(m_running), m_package);
}

TEST_F(UpdaterOverHttps, TamperedPackageIsNeverInstalled) {
    // One byte changes and the length stays the same, so a size check would not notice it.
    m_served[1000] = 'X';
    UpdateState state;
    const auto events = check(state);
    EXPECT_EQ(events.back(), R"(update-error "Signature verification failed")");
    EXPECT_FALSE(state.ready);
    // Verification has to come before the replacement, so the old file must be intact after the
    // refusal.
    EXPECT_EQ(testing::read_file(m_running), "old program");
    auto refused = install_update(state, [] {
        ADD_FAILURE() << "must not restart";
        return std::string();
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "NO_UPDATE");
}

TEST_F(UpdaterOverHttps, MissingFeedIsSilent) {
    m_feed_status = 404;
    UpdateState state;
    EXPECT_EQ(check(state), std::vector<std::string>{"update-checking"});
}

TEST_F(UpdaterOverHttps, FeedServerErrorIsReported) {
    m_feed_status = 500;
    UpdateState state;
    EXPECT_EQ(check(state),
              (std::vector<std::string>{"update-checking",
                                        R"(update-error "Update server answered HTTP status 500")"}));
}

TEST_F(UpdaterOverHttps, WithoutContentLengthProgressStaysAtZero) {
    m_chunked = true;
    UpdateState state;
    const auto events = check(state);
    ASSERT_GE(events.size(), 5u);
    // Skips checking and available at the front, and the final 100 and downloaded at the back.
    // With five events only index 2 is checked.
    for (std::size_t i = 2; i + 2 < events.size(); ++i) EXPECT_EQ(events[i], "update-progress 0") << i;
    EXPECT_TRUE(state.ready);
    // The missing length affects only the progress shown; the package must still arrive complete
    // and be installed.
    EXPECT_EQ(testing::read_file(m_running), m_package);
}

}  // namespace
}  // namespace kestrova
