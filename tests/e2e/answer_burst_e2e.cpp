// Hundreds of page requests held by their hosts and then answered together, with a desktop's usual
// soft limit of 1,024 descriptors: every request goes out, every answer reaches the page and the
// window lives on afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>

#include "page_helpers.hpp"
#include "support/gate.hpp"
#include "support/https_server.hpp"
#include "support/process_table.hpp"

namespace kestrova::e2e {
namespace {

using testing::Gate;

// The program's own process: the child of the driver whose command is the binary's name.
pid_t program_below(pid_t driver) {
    const std::string name = std::filesystem::path(app_binary()).filename().string().substr(0, 15);
    for (const auto& p : all_processes()) {
        if (p.parent == driver && p.name == name) return p.pid;
    }
    return 0;
}

bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Sixteen hosts of an allowed domain, each with its own lane, so every request is in flight at once.
constexpr int kHosts = 16;
constexpr int kPerHost = 32;
constexpr int kRequests = kHosts * kPerHost;

std::vector<std::string> burst_hosts() {
    std::vector<std::string> hosts;
    for (int i = 0; i < kHosts; ++i) hosts.push_back("burst-" + std::to_string(i) + ".githubusercontent.com");
    return hosts;
}

class AnswerBurst : public ::testing::Test {
  protected:
    void SetUp() override {
        // The program inherits the limit a desktop session usually starts it with.
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &m_limit), 0);
        rlimit desktop = m_limit;
        desktop.rlim_cur = std::min<rlim_t>(1024, m_limit.rlim_max);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &desktop), 0);
        m_server.server().new_task_queue = [] { return new httplib::ThreadPool(kRequests + 16); };
        m_server.server().Get("/held", [this](const httplib::Request& req, httplib::Response& res) {
            (void)m_gate.pass(120s);
            res.set_content("released " + req.get_param_value("n"), "text/plain");
        });
        m_server.start();
        AppSession::Options options;
        options.environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/kestrova-test-bus";
        options.environment["KESTROVA_TEST_CA_FILE"] = testing::TestPki::instance().ca_file().string();
        std::string routes;
        auto hosts = burst_hosts();
        for (auto host : testing::ScopedRoutes::all_hosts()) hosts.emplace_back(host);
        for (const auto& host : hosts) routes += (routes.empty() ? "" : ",") + m_server.connect_to(host);
        options.environment["KESTROVA_TEST_CONNECT_TO"] = routes;
        m_app = std::make_unique<AppSession>(options);
        m_app->wait_for_version();
        m_program = program_below(m_app->driver_pid());
        ASSERT_NE(m_program, 0) << "the program's process was not found";
    }
    void TearDown() override {
        m_gate.open();
        m_app.reset();
        ::setrlimit(RLIMIT_NOFILE, &m_limit);
    }

    AppSession& app() { return *m_app; }

    rlimit m_limit{};
    Gate m_gate;
    testing::HttpsServer m_server;
    std::unique_ptr<AppSession> m_app;
    pid_t m_program = 0;
};

TEST_F(AnswerBurst, HundredsOfAnswersReleasedTogetherLeaveTheWindowAlive) {
    auto& driver = app().driver();
    driver.execute(R"JS(
        const [hosts, count] = arguments;
        const burst = window.__burst = { answered: 0, good: 0, bad: [] };
        const shell = window.__KESTROVA__;
        for (let i = 0; i < count; i++) {
            const url = `https://${hosts[i % hosts.length]}/held?n=${i}`;
            shell.invoke('http_request', { url, timeoutMs: 300000 }).then((answer) => {
                burst.answered++;
                if (answer && answer.status === 200 && answer.body === `released ${i}`) burst.good++;
                else burst.bad.push(JSON.stringify(answer).slice(0, 200));
            }, (error) => {
                burst.answered++;
                burst.bad.push(JSON.stringify(error).slice(0, 200));
            });
        }
        return true;
    )JS",
                   Json::array({burst_hosts(), kRequests}));
    ASSERT_TRUE(m_gate.wait_for_waiting(kRequests, 90s)) << "only " << m_gate.waiting() << " requests reached the hosts";
    m_gate.open();

    ASSERT_TRUE(eventually([&] { return driver.execute("return window.__burst.answered").get<int>() == kRequests; }, 60s))
        << driver.execute("return window.__burst").dump();
    const Json burst = driver.execute("return window.__burst");
    EXPECT_EQ(burst["good"], kRequests) << burst.dump().substr(0, 1000);

    // The window must live on after the burst and keep answering the page, past the web view's own
    // clean-up some ten seconds after the last message.
    const auto until = std::chrono::steady_clock::now() + 15s;
    int calls = 0;
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(alive(m_program)) << "the program died after " << calls << " calls";
        const Json info = app().invoke("get_app_info");
        ASSERT_TRUE(info.contains("ok")) << info.dump();
        ++calls;
        std::this_thread::sleep_for(250ms);
    }
    EXPECT_TRUE(alive(m_program));
}

}  // namespace
}  // namespace kestrova::e2e
