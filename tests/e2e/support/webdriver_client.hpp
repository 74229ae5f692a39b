#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrova::e2e {

using Json = nlohmann::json;

// A W3C WebDriver error answer ("javascript error", "no such element", ...).
struct WebDriverError : std::runtime_error {
    WebDriverError(std::string error_code, std::string message)
        : std::runtime_error(error_code + ": " + message), code(std::move(error_code)) {}
    std::string code;
};

// WebKitWebDriver as a child process on a free local port.
class WebDriverProcess {
  public:
    // `environment` entries are added to (or replace) the current environment of the driver and
    // so of the program it starts.
    explicit WebDriverProcess(const std::map<std::string, std::string>& environment,
                              const std::string& driver = "/usr/bin/WebKitWebDriver");
    ~WebDriverProcess();
    WebDriverProcess(const WebDriverProcess&) = delete;
    WebDriverProcess& operator=(const WebDriverProcess&) = delete;

    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
    int m_port = 0;
};

// A small client of the W3C WebDriver protocol: sessions and script execution.
class WebDriverClient {
  public:
    explicit WebDriverClient(int port);
    ~WebDriverClient();

    // Starts a session (and so the program) with the given capabilities' alwaysMatch.
    void new_session(const Json& always_match, std::chrono::seconds timeout = std::chrono::seconds(60));
    void delete_session();
    bool has_session() const { return m_session.has_value(); }

    // The value the script returns (`return ...;` in its body).
    Json execute(const std::string& script, const Json& args = Json::array());
    // The value passed to the callback, the last argument of the script's arguments.
    Json execute_async(const std::string& script, const Json& args = Json::array());
    void set_script_timeout(std::chrono::milliseconds timeout);
    // Resizes the window of the session's browsing context.
    void set_window_size(int width, int height);
    // The window's {x, y, width, height} as the driver reports it.
    Json window_rect();

    // Clicks an element as a user does (a trusted event at its centre, scrolled into view first);
    // `element` is the reference a script answered when it returned that element.
    void click_element(const Json& element);
    // Moves the pointer onto the centre of an element (hovering it), as a user does before a click.
    void move_pointer_to(const Json& element);
    // The window's picture as the browser renders it: a PNG file, base64-encoded.
    std::string screenshot_base64();

    // Evaluates `expression` until it is truthy; answers its last value. Throws on time-out.
    Json wait_for(const std::string& expression, std::chrono::milliseconds timeout);

  private:
    Json request(const std::string& method, const std::string& path, const Json& body,
                 std::chrono::seconds timeout = std::chrono::seconds(30));

    int m_port;
    std::optional<std::string> m_session;
};

// A free TCP port on 127.0.0.1 (bound and released; good enough for a child to take at once).
int free_local_port();

}  // namespace kestrova::e2e
