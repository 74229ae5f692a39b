// HTML from the backend in the real window: an addon description full of links and forms that
// point at a page on this machine never moves the window, only http(s) pages of other machines
// reach the desktop's browser, and a catalogue record of the wrong shape leaves the list standing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <httplib.h>

#include "addon_flow_helpers.hpp"
#include "support/fake_browser.hpp"

namespace kestrova::e2e {
namespace {

namespace fs = std::filesystem;
using fake_backend::FakeBackend;

const GameServer kNorthrend{"northrend-1", "Northrend", {}};

// A foreign page on the loopback interface that counts every request reaching it.
class LoopbackPage {
  public:
    LoopbackPage() {
        m_server.Get(".*", [this](const httplib::Request&, httplib::Response& response) { hit(response); });
        m_server.Post(".*", [this](const httplib::Request&, httplib::Response& response) { hit(response); });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~LoopbackPage() {
        m_server.stop();
        m_thread.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    int hits() const { return m_hits.load(); }

  private:
    void hit(httplib::Response& response) {
        ++m_hits;
        response.set_content("<html><body><h1>Foreign page</h1></body></html>", "text/html");
    }
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<int> m_hits{0};
};

std::string hostile_description(const LoopbackPage& foreign) {
    const auto relative = foreign.url("/protocol-relative").substr(5);  // "//127.0.0.1:port/…"
    return "<p>Tidy bags.</p>"
           "<p><a id='loopback' href='" + foreign.url("/link") + "'>Loopback link</a></p>"
           "<p><a id='relative-loopback' href='" + relative + "'>Relative loopback</a></p>"
           "<p><a id='relative-site' href='//example.net/from-relative'>Relative site</a></p>"
           "<p><a id='route' href='#/settings'>Settings route</a></p>"
           "<form id='get-form' action='" + foreign.url("/get-form") + "' method='get'>"
           "<input name='q' value='1'><button id='get-submit' type='submit'>Send GET</button></form>"
           "<form id='post-form' action='https://example.org/post' method='post'>"
           "<input type='submit' value='Send POST'></form>"
           "<svg width='40' height='20'><a xlink:href='" + foreign.url("/svg") + "'><text y='15'>SVG link</text></a></svg>"
           "<img src='data:image/gif;base64,R0lGODlhAQABAAAAACw=' usemap='#m' width='10' height='10' alt=''>"
           "<map name='m'><area id='area' shape='rect' coords='0,0,10,10' href='" + foreign.url("/area") + "'></map>"
           "<p><a id='site' href='https://example.org/addon-page'>Addon page</a></p>";
}

Json addon(long long id, const std::string& title, const Json& content, const Json& featured_image) {
    return {{"id", id},
            {"title", {{"rendered", title}}},
            {"content", content},
            {"featured_image", featured_image},
            {"author_name", "Aria Vale"},
            {"post_type", "wotlk-addons"},
            {"type", "wotlk-addons"},
            {"status", "publish"},
            {"custom_fields", {{"version", "1.0.0"}, {"folder_list", Json::array({Json::array({"Hostile", "1"})})}}}};
}

// Every link-like element of the description clicked as a user's click would: the guard sees the
// event, and whatever it lets through is the element's own activation.
void click_everything_in_description(WebDriverClient& driver) {
    driver.execute(R"JS(
        const root = document.querySelector('.addon-description');
        for (const el of root.querySelectorAll('a, area, button, input, [type=submit]')) {
          el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, view: window }));
        }
        return true;)JS");
}

TEST(OutsideHtml, LinksAndFormsInAnAddonDescriptionNeverMoveTheWindow) {
    LoopbackPage foreign;
    FakeBackend backend(backend_options());
    const Json hostile = addon(901, "Hostile Links", {{"rendered", hostile_description(foreign)}}, "");
    // A record of the wrong shape beside it: its image and title are objects.
    Json broken = addon(902, "", {{"rendered", {{"nested", true}}}}, {{"src", "x"}});
    broken["title"] = {{"rendered", {{"nested", true}}}};
    backend.script("GET", "/wp-json/wp/v2/wotlk-addons", 200, Json::array({hostile, broken}));
    backend.script("GET", "/wp-json/wp/v2/wotlk-addons/901", 200, hostile);

    const auto options = guest_with_servers(app_options(backend), {kNorthrend});
    AppSession app(options);
    app.wait_for_version();
    auto& driver = app.driver();

    open_server(driver, kNorthrend.id);
    open_tab(driver, "Browse Addons");
    driver.wait_for("document.querySelectorAll('.addon-list .addon-card').length === 2", kUserWait);
    keep_screen("outside_html_browse_with_a_broken_record");

    driver.execute(R"JS(
        const card = [...document.querySelectorAll('.addon-card')].find((c) => c.textContent.includes('Hostile Links'));
        card.click();
        return true;)JS");
    driver.wait_for("!!document.querySelector('.addon-description a#site')", kUserWait);
    keep_screen("outside_html_description");
    const auto page_before = driver.execute("return location.href;").get<std::string>();

    // The sanitiser left no form, control or SVG, and no address that stays on this machine.
    EXPECT_EQ(driver.execute("return document.querySelectorAll('.addon-description form, .addon-description input, "
                             ".addon-description button, .addon-description svg').length;")
                  .get<int>(),
              0);
    EXPECT_EQ(driver.execute("return [...document.querySelectorAll('.addon-description [href]')].map((e) => "
                             "e.getAttribute('href')).filter((h) => !/^https:\\/\\/example\\.(org|net)\\//.test(h)).length;")
                  .get<int>(),
              0);

    click_everything_in_description(driver);
    // A form built after the sanitiser (as a script of the page might) is not submitted either.
    driver.execute(R"JS(
        const form = document.createElement('form');
        form.action = arguments[0]; form.method = 'post';
        document.querySelector('.addon-description').appendChild(form);
        form.requestSubmit();
        return true;)JS",
                   Json::array({foreign.url("/late-form")}));

    ASSERT_TRUE(eventually([&] { return FakeBrowser::opened(app.home()).size() >= 2; }, kUserWait))
        << "the browser was handed: " << FakeBrowser::opened(app.home()).size() << " addresses";
    auto opened = FakeBrowser::opened(app.home());
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.net/from-relative", "https://example.org/addon-page"}));
    EXPECT_EQ(driver.execute("return location.href;").get<std::string>(), page_before);
    EXPECT_TRUE(shows_text(driver, "Tidy bags."));
    EXPECT_EQ(foreign.hits(), 0);
    keep_screen("outside_html_after_clicks");
}

}  // namespace
}  // namespace kestrova::e2e
