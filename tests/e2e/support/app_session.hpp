#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "webdriver_client.hpp"

namespace kestrova::e2e {

// The program under test, from KESTROVA_APP_BINARY (set by CTest).
std::string app_binary();

// The real program started by WebKitWebDriver with --automation and a temporary HOME whose
// state.json marks the setup completed (unless told otherwise).
class AppSession {
  public:
    struct Options {
        bool setup_completed = true;
        std::vector<std::string> extra_args;
        std::map<std::string, std::string> environment;
        // Runs on the temporary HOME before the program starts (fake browser, game folders ...).
        std::function<void(const std::filesystem::path& home)> prepare_home;
    };

    AppSession() : AppSession(Options{}) {}
    explicit AppSession(Options options);
    ~AppSession();

    WebDriverClient& driver() { return *m_client; }
    const std::filesystem::path& home() const { return m_home.path(); }
    std::filesystem::path data_dir() const { return m_home.path() / "data" / "com.kestrova.app"; }
    pid_t driver_pid() const { return m_driver->pid(); }

    // Calls window.__KESTROVA__.invoke in the page: {"ok": value} or {"error": rejection}.
    Json invoke(const std::string& command, const Json& args = Json::object());

    // Waits until the page has booted (the root holds the first render); answers the native version.
    std::string wait_for_version(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  private:
    testing::TempDir m_home;
    std::unique_ptr<WebDriverProcess> m_driver;
    std::unique_ptr<WebDriverClient> m_client;
};

}  // namespace kestrova::e2e
