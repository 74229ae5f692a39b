// Hundreds of page requests held by their hosts and then answered, with a desktop's usual soft limit
// of 1,024 descriptors: every request goes out, every answer reaches the page and the window lives
// on afterwards, also when the answers come long after the calls (the web view lets go of the
// context its messages arrive in some ten seconds after the last one) and when they trickle in.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <fstream>

#include "page_helpers.hpp"
#include "support/gate.hpp"
#include "support/https_server.hpp"
#include "support/process_table.hpp"

namespace kestrova::e2e {
namespace {

using testing::Gate;

// Sixteen hosts of an allowed domain, each with its own lane, so every request is in flight at once.
constexpr int kHosts = 16;
constexpr int kPerHost = 32;
constexpr int kRequests = kHosts * kPerHost;

std::vector<std::string> burst_hosts() {
    std::vector<std::string> hosts;
    for (int i = 0; i < kHosts; ++i) hosts.push_back("burst-" + std::to_string(i) + ".githubusercontent.com");
    return hosts;
}

// How the held requests are answered.
struct BurstCase {
    const char* name;
    // How long after the calls the hosts start answering: long enough for the page to have been quiet
    // for more than ten seconds in between.
    std::chrono::seconds held;
    // Over how long the answers are spread: none come together, else one after another.
    std::chrono::milliseconds spread;
};

std::ostream& operator<<(std::ostream& out, const BurstCase& burst) { return out << burst.name; }

class AnswerBurst : public ::testing::TestWithParam<BurstCase> {
  protected:
    void SetUp() override {
        // The program inherits the limit a desktop session usually starts it with.
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &m_limit), 0);
        rlimit desktop = m_limit;
        desktop.rlim_cur = std::min<rlim_t>(1024, m_limit.rlim_max);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &desktop), 0);
        m_server.server().new_task_queue = [] { return new httplib::ThreadPool(kRequests + 16); };
        m_server.server().Get("/held", [this](const httplib::Request& req, httplib::Response& res) {
            (void)m_gate.pass(180s);
            // Trickling answers leave the hosts one after another, in the order the gate let them out.
            const auto spread = GetParam().spread;
            if (spread.count() > 0) std::this_thread::sleep_for(spread * m_released.fetch_add(1) / kRequests);
            res.set_content("released " + req.get_param_value("n"), "text/plain");
        });
        m_server.start();
        // The service answers, so the page's own calls are its periodic checks, with quiet stretches
        // between them longer than the web view keeps the context its messages arrive in.
        AppSession::Options options = app_options(m_backend);
        options.environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/kestrova-test-bus";
        // The engine on the system allocator, which fills freed memory: a use of freed memory in the
        // program then fails at once instead of now and then.
        options.environment["Malloc"] = "1";
        options.environment["MALLOC_PERTURB_"] = "165";
        std::string& routes = options.environment["KESTROVA_TEST_CONNECT_TO"];
        for (const auto& host : burst_hosts()) routes += "," + m_server.connect_to(host);
        m_app = std::make_unique<AppSession>(options);
        m_app->wait_for_version();
        m_program = program_below(m_app->driver_pid(), app_binary());
        ASSERT_NE(m_program, 0) << "the program's process was not found";
    }
    void TearDown() override {
        m_gate.open();
        m_app.reset();
        ::setrlimit(RLIMIT_NOFILE, &m_limit);
    }

    AppSession& app() { return *m_app; }

    rlimit m_limit{};
    fake_backend::FakeBackend m_backend{backend_options()};
    Gate m_gate;
    std::atomic<int> m_released{0};
    testing::HttpsServer m_server;
    std::unique_ptr<AppSession> m_app;
    pid_t m_program = 0;
};

TEST_P(AnswerBurst, HundredsOfAnswersReachThePageAndTheWindowLivesOn) {
    const BurstCase& burst_case = GetParam();
    auto& driver = app().driver();
    const auto called = std::chrono::steady_clock::now();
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
    std::this_thread::sleep_until(called + burst_case.held);
    m_gate.open();

    // Until every answer is in, or the program is gone (the driver then fails what it is asked).
    Json burst;
    const bool settled = eventually(
        [&] {
            try {
                burst = driver.execute("return window.__burst");
                return burst["answered"].get<int>() == kRequests;
            } catch (const std::exception&) {
                return !alive(m_program);
            }
        },
        90s);
    ASSERT_TRUE(alive(m_program)) << "the program died while the answers came in";
    ASSERT_TRUE(settled) << burst.dump().substr(0, 1000);
    EXPECT_EQ(burst["good"], kRequests) << burst.dump().substr(0, 1000);

    // The window must outlive the web view's clean-up of its message context, some ten seconds after
    // the last message (reading the page through the driver sends none), and still answer.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(alive(m_program)) << "the program died after the answers";
        std::this_thread::sleep_for(250ms);
    }
    Json info;
    try {
        info = app().invoke("get_app_info");
    } catch (const std::exception& error) {
        FAIL() << "the window stopped answering after the answers: " << error.what();
    }
    EXPECT_TRUE(info.contains("ok")) << info.dump();
    EXPECT_TRUE(alive(m_program));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerBurst,
    ::testing::Values(BurstCase{"SoonAfterTheCalls", 0s, 0ms}, BurstCase{"LongAfterTheCallsTogether", 30s, 0ms},
                      BurstCase{"LongAfterTheCallsTrickling", 30s, 5000ms}),
    [](const ::testing::TestParamInfo<BurstCase>& burst) { return std::string(burst.param.name); });

}  // namespace
}  // namespace kestrova::e2e
