// The user's flows in the real program against the fake backend: sign-in through the browser,
// guest mode, servers with their dialogs and the play-session statistics.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fake_backend.hpp"
#include "page_helpers.hpp"
#include "support/fake_browser.hpp"

namespace kestrova::e2e {
namespace {

using fake_backend::FakeBackend;
using fake_backend::RecordedRequest;

constexpr const char* kApiKey = "kest0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcd";
constexpr const char* kLoginPage = "document.querySelector('[data-testid=\"login-page\"]')";
constexpr long long kAria = 42;

fake_backend::Options backend_options() {
    fake_backend::Options options;
    options.fixtures = KESTROVA_BACKEND_FIXTURES;
    options.api_key = kApiKey;
    return options;
}

// The program with the fake backend, its API key and the fake browser in its HOME.
AppSession::Options app_options(const FakeBackend& backend, AppSession::Options base = {}) {
    for (const auto& [name, value] : backend.environment()) base.environment[name] = value;
    for (const auto& [name, value] : FakeBrowser::environment()) base.environment[name] = value;
    base.environment["KESTROVA_WP_API_KEY"] = kApiKey;
    auto previous = base.prepare_home;
    base.prepare_home = [previous](const std::filesystem::path& home) {
        FakeBrowser::install(home);
        if (previous) previous(home);
    };
    return base;
}

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

Json read_json(const std::filesystem::path& file) {
    auto parsed = Json::parse(read_text(file), nullptr, false);
    return parsed.is_discarded() ? Json() : parsed;
}

// A heartbeat whose body satisfies `match`.
std::optional<RecordedRequest> heartbeat(const FakeBackend& backend, const std::function<bool(const Json&)>& match) {
    return backend.wait_for_request(
        [&](const RecordedRequest& r) {
            return r.method == "POST" && r.path == "/wp-json/wp/v2/app/heartbeat" && match(r.json());
        },
        20s);
}

std::string query_value(const std::string& url, const std::string& name) {
    const auto at = url.find(name + "=");
    if (at == std::string::npos) return {};
    const auto start = at + name.size() + 1;
    return url.substr(start, url.find('&', start) - start);
}

TEST(SignInFlow, BrowserSignInCompletesAtTheBackendAndSurvivesARestart) {
    FakeBackend backend(backend_options());
    AppSession first(app_options(backend));
    first.wait_for_version();
    auto& driver = first.driver();
    driver.wait_for(kLoginPage, 20s);
    wait_for_text(driver, "Choose how to continue");
    keep_screenshot(driver, "flow_login");

    click_text(driver, "Sign in with Kestrova");
    wait_for_text(driver, "Waiting for browser sign-in");
    keep_screenshot(driver, "flow_login_waiting");

    // The link went through the desktop's default browser, carrying the session the page started.
    std::vector<std::string> opened;
    ASSERT_TRUE(eventually([&] { return !(opened = FakeBrowser::opened(first.home())).empty(); }, 15s))
        << "the browser was never asked to open the sign-in page";
    const auto& url = opened.front();
    EXPECT_TRUE(url.starts_with(fake_backend::site_base() + "/desktop-login/?session=")) << url;
    const auto session_id = query_value(url, "session");
    const auto starts = backend.requests("POST", "/wp-json/wp/v2/desktop-auth/start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].json().value("code_challenge", "").size(), 43u);
    EXPECT_EQ(starts[0].header("x-api-key"), kApiKey) << "the transport did not add the API key";
    ASSERT_TRUE(backend.complete_session(session_id, kAria)) << session_id;

    // The poll picks the completion up (the fake checks each poll's verifier against the challenge).
    driver.wait_for("location.hash === '#/servers'", 20s);
    const auto state = read_json(first.data_dir() / "state.json");
    EXPECT_EQ(state.value("authBackendUrl", ""), fake_backend::site_base()) << state.dump();
    EXPECT_EQ(read_json(first.data_dir() / "user.json").value("id", 0LL), kAria);
    keep_screenshot(driver, "flow_signed_in");
    driver.delete_session();

    // A new start restores the user, refreshes the profile with the stored token and reports the
    // user in its heartbeat.
    backend.clear_requests();
    {
        AppSession second(app_options(backend, same_home(first)));
        second.wait_for_version();
        EXPECT_NO_THROW(second.driver().wait_for("location.hash === '#/servers'", 20s));
        const auto profile = backend.wait_for_request(
            [](const RecordedRequest& r) { return r.path == "/wp-json/wp/v2/users/42"; }, 20s);
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->header("authorization"), "Bearer fake-token-aria-42");
        EXPECT_TRUE(heartbeat(backend, [](const Json& body) { return body.value("user_id", 0LL) == kAria; }))
            << "no heartbeat named the signed-in user";
    }

    // A profile the backend refuses (403) signs the user out at the next start.
    backend.script("GET", "/wp-json/wp/v2/users/42", 403, {{"code", "rest_forbidden"}});
    AppSession third(app_options(backend, same_home(first)));
    third.wait_for_version();
    EXPECT_NO_THROW(third.driver().wait_for(kLoginPage, 20s));
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(first.data_dir() / "user.json"); }, 10s));
}

TEST(SignInFlow, GuestIsRestoredFromTheFlagAloneAndSendsNoUserId) {
    FakeBackend backend(backend_options());
    AppSession first(app_options(backend));
    first.wait_for_version();
    auto& driver = first.driver();
    driver.wait_for(kLoginPage, 20s);
    click_text(driver, "Continue as guest");
    driver.wait_for("location.hash === '#/servers'", 20s);
    EXPECT_EQ(read_json(first.data_dir() / "state.json").value("guestMode", false), true);
    EXPECT_FALSE(std::filesystem::exists(first.data_dir() / "user.json")) << "the guest must never be stored";
    driver.delete_session();

    backend.clear_requests();
    AppSession second(app_options(backend, same_home(first)));
    second.wait_for_version();
    EXPECT_NO_THROW(second.driver().wait_for("location.hash === '#/servers'", 20s));
    const auto beat = heartbeat(backend, [](const Json&) { return true; });
    ASSERT_TRUE(beat) << "no heartbeat after the start";
    EXPECT_FALSE(beat->json().contains("user_id")) << beat->body;
    EXPECT_TRUE(beat->json()["uuid"].is_string()) << beat->body;
    EXPECT_TRUE(backend.requests("GET", "/wp-json/wp/v2/users/42").empty());
}

}  // namespace
}  // namespace kestrova::e2e
