/*
 * Runs the update check from feed to installation with fake ports and compares the exact list of
 * events it sends. FakeWorld holds the data the ports serve and records what reaches the
 * installer. A test changes its fields first and then calls run, which builds the updater through
 * the factory and returns the events. UpdateState outlives the check and tells install_update
 * whether a restart is allowed. A few tests call the notice text and the silencing rule directly.
 */
#include "services/updater/update_check.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "services/updater/minisign_signer.hpp"
#include "support/recording_sink.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

using testing::MinisignSigner;

using testing::RecordingSink;

constexpr const char* kFeed = "https://kestrova.app/desktop/latest.json";
constexpr const char* kPackageUrl = "https://kestrova.app/desktop/Kestrova-2.1.0.AppImage";

// A feed, a package served in chunks, and an installer that records what it was given.
struct FakeWorld {
    // Members are initialised in declaration order, and the signature below needs both the signer
    // and the package, so these must stay ahead of it.
    MinisignSigner signer;
    testing::TempDir dir;
    std::string package = std::string(1000, 'p');
    // The sizes must not add up to more than the package, because the download port reads that
    // many bytes from it.
    std::vector<std::size_t> chunks{400, 400, 200};
    bool announce_length = true;
    std::string version = "2.1.0";
    json notes = "Fixes";
    // Computed once at construction: a test that changes the package afterwards has to sign it
    // again.
    std::string signature = signer.sign(package);
    // Status 0 stands for no override. Any other status, or an error, is returned to the updater
    // in place of the generated manifest.
    std::expected<UpdaterPorts::FeedResponse, std::string> feed_override = UpdaterPorts::FeedResponse{0, ""};
    // Stays empty until the install port is called, so it also shows that nothing was installed.
    std::optional<std::string> installed_bytes;
    std::optional<PackageKind> installed_as = PackageKind::AppImage;
    bool downloaded = false;

    // The factory and its ports keep a pointer to this object, so the world must outlive the check
    // that uses them.
    UpdaterFactory factory() {
        return [this] {
            UpdaterPorts ports;
            ports.fetch_feed = [this](const std::string& url) -> std::expected<UpdaterPorts::FeedResponse, std::string> {
                EXPECT_EQ(url, kFeed);
                // The error test comes first because reading the status of an expected that holds
                // an error is undefined.
                if (!feed_override || feed_override->status != 0) return feed_override;
                json manifest = {{"version", version},
                                 {"notes", notes},
                                 {"platforms", {{"linux-x86_64", {{"url", kPackageUrl}, {"signature", signature}}}}}};
                return UpdaterPorts::FeedResponse{200, manifest.dump()};
            };
            ports.download = [this](const std::string& url, const UpdaterPorts::DataSink& sink)
                -> std::expected<void, std::string> {
                EXPECT_EQ(url, kPackageUrl);
                downloaded = true;
                std::size_t offset = 0;
                for (std::size_t size : chunks) {
                    // Each chunk is passed with the full package size, or with no size when the
                    // length is not announced.
                    sink({reinterpret_cast<const std::uint8_t*>(package.data()) + offset, size},
                         announce_length ? std::optional<std::uint64_t>(package.size()) : std::nullopt);
                    offset += size;
                }
                return {};
            };
            ports.make_private_dir = [this]() -> std::expected<std::filesystem::path, std::string> {
                auto folder = dir / "private";
                std::filesystem::create_directories(folder);
                return folder;
            };
            ports.install = [this](const std::filesystem::path& file, PackageKind) -> std::expected<void, std::string> {
                // Reads the file during the call, because the private folder is gone once the
                // check has ended.
                installed_bytes = testing::read_file(file);
                return {};
            };
            // The running version is 2.0.7, so the default feed version 2.1.0 counts as newer.
            return Updater::build({{kFeed}, signer.public_key_setting(), "2.0.7", {"linux-x86_64"}, installed_as},
                                  ports);
        };
    }
};

std::vector<std::string> run(FakeWorld& world, UpdateState& state) {
    RecordingSink sink;
    run_update_check(sink, state, world.factory());
    return sink.events();
}

TEST(UpdateCheck, NewerVersionIsDownloadedVerifiedAndInstalled) {
    FakeWorld world;
    UpdateState state;
    // After the chunks 400, 800 and 1000 of 1000 bytes have arrived. The last would be 100 percent
    // but is reported as 99, and 100 follows as an event of its own before update-downloaded.
    EXPECT_EQ(run(world, state),
              (std::vector<std::string>{"update-checking", R"(update-available {"version":"2.1.0","notes":"Fixes"})",
                                        "update-progress 40", "update-progress 80", "update-progress 99",
                                        "update-progress 100", R"(update-downloaded {"version":"2.1.0","notes":"Fixes"})"}));
    EXPECT_TRUE(state.ready);
    EXPECT_EQ(world.installed_bytes, world.package);
    EXPECT_FALSE(std::filesystem::exists(world.dir / "private")) << "the private folder is removed";

    bool restarted = false;
    // A successful restart does not come back, so the callback returns only to give the reason for
    // a failure, which ends up in the message.
    auto failed_restart = install_update(state, [&] {
        restarted = true;
        return std::string("No such file or directory");
    });
    EXPECT_TRUE(restarted);
    ASSERT_FALSE(failed_restart) << "a restart that returns is a failure, not a success";
    EXPECT_EQ(failed_restart.error().code, "RESTART_FAILED");
    EXPECT_EQ(failed_restart.error().message,
              "Could not restart into the installed update: No such file or directory");
}

TEST(UpdateCheck, WithoutContentLengthProgressStaysAtZero) {
    FakeWorld world;
    world.announce_length = false;
    UpdateState state;
    auto events = run(world, state);
    // Seven events: checking, available, one per chunk at indexes 2 to 4, the final 100 and
    // downloaded. Without a total no percentage can be worked out, so the chunks report 0.
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[2], "update-progress 0");
    EXPECT_EQ(events[4], "update-progress 0");
    EXPECT_EQ(events[5], "update-progress 100");
}

TEST(UpdateCheck, TamperedPackageIsNeverInstalled) {
    FakeWorld world;
    // The signature is well formed and made with the right key, but over other bytes, so parsing
    // succeeds and only the verification can refuse it.
    world.signature = world.signer.sign("other bytes");
    UpdateState state;
    auto events = run(world, state);
    EXPECT_EQ(events.back(), R"(update-error "Signature verification failed")");
    EXPECT_FALSE(world.installed_bytes);
    EXPECT_FALSE(state.ready);
    // The failed check left the state not ready, so install_update has to refuse before it calls
    // the restart callback.
    auto refused = install_update(state, [] {
        ADD_FAILURE() << "must not restart";
        return std::string();
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "NO_UPDATE");
    EXPECT_EQ(refused.error().message, "No downloaded update is ready to install.");
}

TEST(UpdateCheck, NotNewerAnnouncesNothingAvailable) {
    // The same version, an older one, and a prerelease of the running version, which ranks below
    // it.
    for (const char* version : {"2.0.7", "2.0.6", "2.0.7-rc.1"}) {
        FakeWorld world;
        world.version = version;
        UpdateState state;
        EXPECT_EQ(run(world, state), (std::vector<std::string>{"update-checking", "update-not-available"})) << version;
    }
}

TEST(UpdateCheck, FeedFailuresAreSilencedOnlyForAnUnreachableFeed) {
    struct Case {
        std::expected<UpdaterPorts::FeedResponse, std::string> response;
        std::vector<std::string> events;
    };
    // A 404 and a failed connection end the check without a closing event, so only update-checking
    // is seen. A 500 or a broken manifest came from a server that did answer, and is reported.
    const std::vector<Case> cases = {
        {UpdaterPorts::FeedResponse{404, "Not Found"}, {"update-checking"}},
        {std::unexpected(std::string("Connection refused")), {"update-checking"}},
        {UpdaterPorts::FeedResponse{500, ""},
         {"update-checking", R"(update-error "Update server answered HTTP status 500")"}},
        {UpdaterPorts::FeedResponse{200, R"({"version":"2.1.0"})"},
         {"update-checking", R"(update-error "Invalid update manifest: missing platforms")"}},
    };
    for (const auto& c : cases) {
        FakeWorld world;
        world.feed_override = c.response;
        UpdateState state;
        EXPECT_EQ(run(world, state), c.events);
    }
}

TEST(UpdateCheck, SilencingRuleIgnoresLetterCase) {
    EXPECT_TRUE(is_silent_check_error("Release NOT FOUND"));
    EXPECT_TRUE(is_silent_check_error("cannot read Latest.JSON"));
    EXPECT_TRUE(is_silent_check_error("HTTP 404"));
    EXPECT_FALSE(is_silent_check_error("TLS handshake failed"));
}

TEST(UpdateCheck, BlankNotesBecomeNullAndLeadingBlanksStay) {
    struct Case {
        json notes;
        const char* expected;
    };
    // Notes of whitespace alone count as no notes, but text keeps its leading blanks instead of
    // being trimmed.
    const Case cases[] = {{" \n\t", "null"}, {"  indented", "\"  indented\""}, {nullptr, "null"}};
    for (const auto& c : cases) {
        FakeWorld world;
        world.notes = c.notes;
        UpdateState state;
        auto events = run(world, state);
        ASSERT_GE(events.size(), 2u);
        // The expected value is spliced in as JSON text, which is why the string case carries its
        // own quotes.
        EXPECT_EQ(events[1], std::string(R"(update-available {"version":"2.1.0","notes":)") + c.expected + "}");
    }
}

// Only a package of the running program's own kind is fetched and installed; a copy that is no
// installed package (one started from its build folder) is told to update from its source.
TEST(UpdateCheck, InstallsOnlyOverWhatIsRunning) {
    struct Case {
        std::string name;
        std::optional<PackageKind> installed_as;
        std::string error;  // "" when the update installs
    };
    // The world offers an AppImage under the general linux-x86_64 key, which the updater does look
    // up. In the .deb case the key therefore matches, and the package kind is what must rule it
    // out.
    const Case cases[] = {
        {"the running AppImage", PackageKind::AppImage, ""},
        {"a copy from its build folder", std::nullopt, source_copy_notice("2.1.0")},
        {"a .deb install offered only an AppImage", PackageKind::Deb,
         "The update manifest has no package for this platform"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWorld world;
        world.installed_as = c.installed_as;
        UpdateState state;
        const auto events = run(world, state);
        if (c.error.empty()) {
            EXPECT_EQ(events.back(), R"(update-downloaded {"version":"2.1.0","notes":"Fixes"})");
            EXPECT_EQ(world.installed_bytes, world.package);
            continue;
        }
        // Comparing the whole list also proves that no update-available was sent before the error.
        // The dump adds the quotes and escapes of the event payload.
        EXPECT_EQ(events, (std::vector<std::string>{"update-checking", "update-error " + json(c.error).dump()}));
        EXPECT_FALSE(world.downloaded);
        EXPECT_FALSE(world.installed_bytes);
        EXPECT_FALSE(state.ready);
    }
    EXPECT_EQ(source_copy_notice("2.1.0"),
              "Version 2.1.0 is available, but this copy was not installed from a package, so it is not "
              "replaced by one: update it from its source instead.");
    // If the silencing rule matched this notice, the user would never see it.
    EXPECT_FALSE(is_silent_check_error(source_copy_notice("2.1.0")));
}

TEST(UpdateCheck, UnusableUpdaterSendsOnlyChecking) {
    RecordingSink sink;
    UpdateState state;
    // The factory itself fails here, so there is no updater to ask, and its error text must not
    // show up as an event.
    run_update_check(sink, state, [] { return std::expected<Updater, std::string>(std::unexpected("no key")); });
    EXPECT_EQ(sink.events(), std::vector<std::string>{"update-checking"});
}

}  // namespace
}  // namespace kestrova
