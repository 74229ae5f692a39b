/*
 * Starts a WebDriver server as a child process and speaks its JSON protocol over HTTP. The process
 * object picks a port, spawns the driver and returns from its constructor only once the driver
 * answers; the client then needs that port and an open session for nearly everything it does.
 * Every command passes through one request function, which turns error answers into WebDriverError
 * and transport or format failures into plain runtime_error. Polling relies on that difference.
 */
#include "webdriver_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <thread>
#include <vector>

extern char** environ;

namespace kestrova::e2e {

int free_local_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel to pick a free port; getsockname below reads back which one it chose.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot find a free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

WebDriverProcess::WebDriverProcess(const std::map<std::string, std::string>& environment,
                                   const std::string& driver) {
    m_port = free_local_port();
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        const auto equals = text.find('=');
        // Splits at the first equals sign, so "A=b=c" gives the name A and the value "b=c". Going
        // through a map leaves one entry per name when an override replaces an inherited variable.
        if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : environment) merged[name] = value;
    std::vector<std::string> env_text;
    for (const auto& [name, value] : merged) env_text.push_back(name + "=" + value);
    std::vector<char*> env_pointers;
    // The pointers aim into env_text, so that vector must be complete before this loop and stay
    // unchanged until the spawn; a later push_back could move the strings.
    for (auto& text : env_text) env_pointers.push_back(text.data());
    env_pointers.push_back(nullptr);

    std::string port_argument = "--port=" + std::to_string(m_port);
    std::string host_argument = "--host=127.0.0.1";
    std::string program = driver;
    char* argv[] = {program.data(), port_argument.data(), host_argument.data(), nullptr};
    if (::posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv, env_pointers.data()) != 0) {
        throw std::runtime_error("cannot start " + driver);
    }
    // Ready when /status answers.
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(std::chrono::milliseconds(200));
    // The pauses add up to 150 x 100 ms, so the driver gets at least 15 seconds to come up.
    for (int attempt = 0; attempt < 150; ++attempt) {
        if (auto answer = client.Get("/status"); answer && answer->status == 200) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw std::runtime_error("WebKitWebDriver did not come up");
}

WebDriverProcess::~WebDriverProcess() {
    // A pid of -1 must not reach kill, which would then signal every process the user may signal.
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Returns 0 while the driver still runs, and reaps it once it has ended so that no zombie
        // stays behind. After 50 x 100 ms, 5 seconds, SIGKILL follows.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, &status, 0);
}

WebDriverClient::WebDriverClient(int port) : m_port(port) {}

WebDriverClient::~WebDriverClient() {
    try {
        if (m_session) delete_session();
    } catch (...) {
    }
}

Json WebDriverClient::request(const std::string& method, const std::string& path, const Json& body,
                              std::chrono::seconds timeout) {
    httplib::Client client("127.0.0.1", m_port);
    client.set_read_timeout(timeout);
    client.set_write_timeout(timeout);
    // The body is sent for POST only, and any method other than GET or DELETE is treated as POST.
    auto answer = [&] {
        if (method == "GET") return client.Get(path);
        if (method == "DELETE") return client.Delete(path);
        return client.Post(path, body.dump(), "application/json");
    }();
    if (!answer)
        throw std::runtime_error("WebDriver " + method + " " + path + ": " +
                                 httplib::to_string(answer.error()));
    Json parsed = Json::parse(answer->body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        throw std::runtime_error("WebDriver answered no JSON: " + answer->body);
    }
    Json value = parsed.value("value", Json());
    // The status is looked at only after parsing, because a WebDriver error carries its code and
    // message inside the JSON value.
    if (answer->status != 200) {
        const std::string code = value.is_object() ? value.value("error", "unknown error") : "unknown error";
        const std::string message = value.is_object() ? value.value("message", "") : answer->body;
        throw WebDriverError(code, message);
    }
    return value;
}

void WebDriverClient::new_session(const Json& always_match, std::chrono::seconds timeout) {
    Json body = {{"capabilities", {{"alwaysMatch", always_match}}}};
    Json value = request("POST", "/session", body, timeout);
    m_session = value.at("sessionId").get<std::string>();
}

void WebDriverClient::delete_session() {
    if (!m_session) return;
    const std::string path = "/session/" + *m_session;
    // Forgotten before the request goes out: if the DELETE throws, the client's destructor finds
    // no session and does not try again.
    m_session.reset();
    request("DELETE", path, Json());
}

Json WebDriverClient::execute(const std::string& script, const Json& args) {
    // Without an open session, value() throws std::bad_optional_access, here and in the other
    // session commands.
    return request("POST", "/session/" + m_session.value() + "/execute/sync",
                   {{"script", script}, {"args", args}});
}

Json WebDriverClient::execute_async(const std::string& script, const Json& args) {
    // The HTTP read has to outlast the driver's own script timeout, or the connection gives up
    // before the driver can report it. A script timeout above 120 seconds would need a longer
    // value here.
    return request("POST", "/session/" + m_session.value() + "/execute/async",
                   {{"script", script}, {"args", args}}, std::chrono::seconds(120));
}

void WebDriverClient::set_script_timeout(std::chrono::milliseconds timeout) {
    request("POST", "/session/" + m_session.value() + "/timeouts", {{"script", timeout.count()}});
}

void WebDriverClient::set_window_size(int width, int height) {
    request("POST", "/session/" + m_session.value() + "/window/rect", {{"width", width}, {"height", height}});
}

Json WebDriverClient::window_rect() {
    return request("GET", "/session/" + m_session.value() + "/window/rect", Json());
}

namespace {
const std::string kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// The result refers into the given element, so it is valid only as long as that object lives.
const std::string& element_id(const Json& element) {
    if (!element.is_object() || !element.contains(kElementKey)) throw std::runtime_error("not an element reference: " + element.dump());
    return element[kElementKey].get_ref<const std::string&>();
}
}  // namespace

void WebDriverClient::click_element(const Json& element) {
    request("POST", "/session/" + m_session.value() + "/element/" + element_id(element) + "/click", Json::object());
}

void WebDriverClient::move_pointer_to(const Json& element) {
    // With an element as origin, the offsets count from its centre, so 0, 0 is the centre itself.
    // A duration of 0 makes the pointer jump there.
    const Json move = {{"type", "pointerMove"}, {"duration", 0}, {"origin", {{kElementKey, element_id(element)}}}, {"x", 0}, {"y", 0}};
    const Json pointer = {{"type", "pointer"}, {"id", "mouse"}, {"parameters", {{"pointerType", "mouse"}}}, {"actions", Json::array({move})}};
    request("POST", "/session/" + m_session.value() + "/actions", {{"actions", Json::array({pointer})}});
}

std::string WebDriverClient::screenshot_base64() {
    return request("GET", "/session/" + m_session.value() + "/screenshot", Json()).get<std::string>();
}

// Tries at least once, even with a timeout of 0, as the deadline is checked after the evaluation.
// Null, false, an empty string and 0 mean "not yet"; an empty array or object counts as truthy, as
// in JavaScript. Only WebDriverError is retried, so a driver that no longer answers ends the wait
// at once.
Json WebDriverClient::wait_for(const std::string& expression, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Json last;
    for (;;) {
        try {
            last = execute("return (" + expression + ");");
            if (!last.is_null() && last != false && last != "" && last != 0) return last;
        } catch (const WebDriverError&) {
            // The page may still be loading.
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("timed out waiting for " + expression + " (last value " + last.dump() +
                                     ")");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace kestrova::e2e
