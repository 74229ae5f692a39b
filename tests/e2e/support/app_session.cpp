/*
 * Runs the program for one test inside a temporary home directory and talks to its page through
 * WebDriver. The constructor fills the home, starts the driver with an environment pointing there,
 * then opens the session that launches the program. Teardown goes the other way, session first and
 * driver process last.
 */
#include "app_session.hpp"

#include <cstdlib>
#include <stdexcept>

namespace kestrova::e2e {

std::string app_binary() {
    const char* path = std::getenv("KESTROVA_APP_BINARY");
    if (path == nullptr || *path == '\0') throw std::runtime_error("KESTROVA_APP_BINARY is not set");
    return path;
}

AppSession::AppSession(Options options) {
    const auto data_home = m_home.path() / "data";
    if (options.setup_completed) {
        testing::write_file(data_home / "com.kestrova.app" / "state.json", R"({"setupCompleted": true})");
    }
    std::filesystem::create_directories(m_home.path() / "cache");
    // Runs after state.json is written, so the callback may replace it, and before the driver
    // starts.
    if (options.prepare_home) options.prepare_home(m_home.path());
    std::map<std::string, std::string> environment = {
        {"HOME", m_home.path().string()},
        {"XDG_DATA_HOME", data_home.string()},
        {"XDG_CACHE_HOME", (m_home.path() / "cache").string()},
        {"XDG_CONFIG_HOME", (m_home.path() / "config").string()},
        {"NO_AT_BRIDGE", "1"},
    };
    // Applied last, so a test can override even HOME or the XDG directories set above.
    for (const auto& [name, value] : options.environment) environment[name] = value;
    m_driver = std::make_unique<WebDriverProcess>(environment);
    m_client = std::make_unique<WebDriverClient>(m_driver->port());

    Json args = Json::array({"--automation"});
    for (const auto& extra : options.extra_args) args.push_back(extra);
    m_client->new_session({{"webkitgtk:browserOptions", {{"binary", app_binary()}, {"args", args}}}});
}

AppSession::~AppSession() {
    try {
        // The driver must still be running to take this request. Nothing may be thrown out of a
        // destructor, so a failure is dropped.
        m_client->delete_session();
    } catch (...) {
    }
    m_client.reset();
    m_driver.reset();
}

Json AppSession::invoke(const std::string& command, const Json& args) {
    // An undefined value would vanish from the JSON and leave an object without its ok or error
    // key, so it is sent as null. A rejected call comes back as a value, not as a C++ exception.
    return m_client->execute_async(R"JS(
        const done = arguments[arguments.length - 1];
        window.__KESTROVA__.invoke(arguments[0], arguments[1]).then(
            (value) => done({ ok: value === undefined ? null : value }),
            (error) => done({ error: error === undefined ? null : error }));
    )JS",
                                   Json::array({command, args}));
}

std::string AppSession::wait_for_version(std::chrono::milliseconds timeout) {
    // Rendered, and the shell has restored its user (the loading screen goes then): a route set
    // before that may be replaced by the shell's own.
    m_client->wait_for("document.getElementById('root') && document.getElementById('root').childElementCount > 0 && "
                       "!document.getElementById('loading-screen')",
                       timeout);
    // A rejected call gives an empty string instead of an exception.
    const Json info = invoke("get_app_info");
    return info.contains("ok") ? info["ok"].value("version", std::string()) : std::string();
}

}  // namespace kestrova::e2e
