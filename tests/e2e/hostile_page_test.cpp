// The real window under hostile page script: answers keep their member order, a deeply nested
// argument is refused, and a dead web process is replaced by a reloaded page.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "support/app_session.hpp"

namespace kestrova::e2e {
namespace {

// The parent of a process, from /proc.
pid_t parent_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    char state = 0;
    pid_t parent = 0;
    std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &parent);
    return parent;
}

// The web processes started below `ancestor` (the WebDriver, which started the program).
std::vector<pid_t> web_processes_below(pid_t ancestor) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        std::getline(comm, command);
        if (command.rfind("WebKitWebProces", 0) != 0) continue;
        const pid_t pid = std::stoi(name);
        for (pid_t up = parent_of(pid); up > 1; up = parent_of(up)) {
            if (up == ancestor) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

class HostilePage : public ::testing::Test {
  protected:
    void SetUp() override {
        // No Secret Service: a bus address that fails at once, not a bus that is looked for.
        AppSession::Options options;
        options.environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/kestrova-test-bus";
        m_app = std::make_unique<AppSession>(options);
        m_app->wait_for_version();
    }
    AppSession& app() { return *m_app; }
    std::unique_ptr<AppSession> m_app;
};

TEST_F(HostilePage, AnswersKeepTheMemberOrderTheyWereWrittenIn) {
    // More members than the web view's value conversion keeps in order, none in sorted order.
    const Json keys = {"zulu", "alpha", "mike", "bravo", "yankee", "charlie", "xray", "delta",
                       "whiskey", "echo", "victor", "foxtrot", "uniform", "golf"};
    const Json order = app().driver().execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        const user = {};
        arguments[0].forEach((key, i) => { user[key] = i; });
        const shell = window.__KESTROVA__;
        shell.invoke('store_user', { user }).then(() => shell.invoke('retrieve_user')).then(
            (answer) => done(Object.keys(answer).join(',') + '|' + Object.keys(answer.user).join(',')),
            (error) => done('error: ' + JSON.stringify(error)));
    )JS",
                                                    Json::array({keys}));
    std::string expected = "success,user|";
    for (std::size_t i = 0; i < keys.size(); ++i) expected += (i ? "," : "") + keys[i].get<std::string>();
    EXPECT_EQ(order, expected);
}

TEST_F(HostilePage, DeeplyNestedArgumentIsRefusedAndTheWindowLives) {
    const Json answer = app().driver().execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        let deep = 1;
        for (let i = 0; i < 30000; i++) deep = [deep];
        window.__KESTROVA__.invoke('store_user', { user: deep }).then(
            () => done('accepted'), (error) => done(String(error)));
    )JS");
    EXPECT_EQ(answer, "invalid invoke message: nested too deeply");
    EXPECT_FALSE(std::filesystem::exists(app().data_dir() / "user.json"));
    const Json info = app().invoke("get_app_info");
    ASSERT_TRUE(info.contains("ok")) << info.dump();
}

// The token commands run on a worker and hand their state.json part to the GUI thread.
TEST_F(HostilePage, TokenCommandsAnswerThroughTheirWorker) {
    // The sign-in page reads the token when it is shown; let that read go first, or it would take the
    // "Backend URL changed" answer (and the token with it) from the sequence below.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!app().driver().execute("return document.querySelector('[data-testid=login-page]') !== null").get<bool>()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the sign-in page never showed";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The page asks from an effect that runs after the sign-in page is painted: let two frames pass
    // so its read is sent, and so answered, before the sequence below.
    app().driver().execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        const frame = () => new Promise((resolve) => { requestAnimationFrame(() => resolve()); setTimeout(resolve, 100); });
        frame().then(frame).then(() => setTimeout(done, 0));
    )JS");
    const Json answers = app().driver().execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        const shell = window.__KESTROVA__;
        (async () => [
            await shell.invoke('store_auth_token', { token: ' t0k ', backendUrl: 'https://elsewhere.example/' }),
            await shell.invoke('check_guest_mode'),
            await shell.invoke('retrieve_auth_token'),
            await shell.invoke('store_auth_token', { token: 't1' }),
            await shell.invoke('clear_auth_token'),
            await shell.invoke('retrieve_auth_token'),
        ])().then(done, (error) => done({ error: String(error) }));
    )JS");
    const Json expected = Json::array({
        {{"success", true}},
        {{"success", true}, {"isGuest", false}},
        {{"success", false}, {"error", "Backend URL changed"}},
        {{"success", true}},
        {{"success", true}},
        {{"success", false}, {"error", "No token"}},
    });
    EXPECT_EQ(answers, expected);
}

TEST_F(HostilePage, ADeadWebProcessIsReplacedByAReloadedPage) {
    const auto victims = web_processes_below(app().driver_pid());
    ASSERT_FALSE(victims.empty()) << "no web process found below the driver";
    for (pid_t pid : victims) ::kill(pid, SIGKILL);

    // WebDriver ends its session when the page's process dies, so the reload shows as a fresh web
    // process below the program; without one the window would stay blank.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<pid_t> fresh;
    while (fresh.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (pid_t pid : web_processes_below(app().driver_pid())) {
            if (std::find(victims.begin(), victims.end(), pid) == victims.end()) fresh.push_back(pid);
        }
    }
    EXPECT_FALSE(fresh.empty()) << "the page was not loaded again";
}

}  // namespace
}  // namespace kestrova::e2e
