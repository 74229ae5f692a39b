/*
 * Drives the app's page through WebDriver and prepares the files and environment an app session
 * starts from. The page helpers run small scripts in the window; those that must wait poll a
 * JavaScript expression until it holds or time runs out. The option builders take a set of options
 * by value and return it with more variables or a home hook added, so they can be chained. The
 * file helpers all derive their paths from one data directory under the session's home, which
 * keeps the written records and state together.
 */
#include "page_helpers.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/fake_browser.hpp"
#include "ui_screenshot.hpp"

// POSIX leaves it to the program to declare this variable; posix_spawn below needs it to hand on
// the environment.
extern char** environ;

namespace kestrova::e2e {

// The condition is tried before the clock is read, so it runs at least once even with a zero
// timeout. A slow condition can overrun the deadline, as it is never interrupted.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A failed script yields its error message as the text, so this can be used while reporting
// another failure without throwing a second one.
std::string page_text(WebDriverClient& driver) {
    try {
        return driver.execute("return document.body.innerText;").get<std::string>();
    } catch (const std::exception& error) {
        return error.what();
    }
}

int count_of(WebDriverClient& driver, const std::string& selector) {
    return driver.execute("return document.querySelectorAll(arguments[0]).length;", Json::array({selector})).get<int>();
}

// Does not wait: false means nothing matched at that moment. Only the first match is clicked,
// visible or not.
bool click(WebDriverClient& driver, const std::string& selector) {
    return driver
        .execute(
            "const e = document.querySelector(arguments[0]); if (!e) return false; e.click(); return true;",
            Json::array({selector}))
        .get<bool>();
}

// The trimmed text must match whole: "Save" does not find "Save all". Disabled elements are passed
// over, as are those without an offsetParent, such as anything under display: none.
void click_text(WebDriverClient& driver, const std::string& text, const std::string& selector,
                std::chrono::milliseconds timeout) {
    // Dumping a string as JSON gives a quoted JavaScript literal, so quotes or backslashes in the
    // text cannot break the script.
    const std::string find = R"JS(
        const wanted = )JS" + Json(text).dump() + R"JS(;
        const e = [...document.querySelectorAll()JS" + Json(selector).dump() + R"JS()]
            .find((n) => n.textContent.trim() === wanted && !n.disabled && n.offsetParent !== null);
    )JS";
    driver.wait_for("(() => {" + find + " return !!e; })()", timeout);
    // The search runs again because the element found while waiting is not carried over to this
    // script.
    driver.execute(find + " e.click(); return true;");
}

bool shows_text(WebDriverClient& driver, const std::string& text) {
    return driver.execute("return document.body.innerText.includes(arguments[0]);", Json::array({text})).get<bool>();
}

void wait_for_text(WebDriverClient& driver, const std::string& text, std::chrono::milliseconds timeout) {
    driver.wait_for("document.body.innerText.includes(" + Json(text).dump() + ")", timeout);
}

// The ArrowDown key opens the list, and only then are there options to click; the label must equal
// the option's trimmed text.
void choose_option(WebDriverClient& driver, const std::string& input_id, const std::string& label) {
    driver.wait_for("document.getElementById(" + Json(input_id).dump() + ")", kUserWait);
    driver.execute(R"JS(
        const input = document.getElementById(arguments[0]);
        input.focus();
        input.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
        return true;
    )JS",
                   Json::array({input_id}));
    click_text(driver, label, ".kestrova-select__option");
}

// Each poll compares the value first and, if it differs, sets it and returns false, so success is
// only reported when a later poll still finds it. A page that resets the field gets it written
// again. The prototype's setter goes past one that a framework such as React puts on the element
// itself, and the bubbling input event tells the page of the change.
void fill(WebDriverClient& driver, const std::string& selector, const std::string& value) {
    driver.wait_for("((selector, value) => {"
                    "  const e = document.querySelector(selector);"
                    "  if (!e) return false;"
                    "  if (e.value === value) return true;"
                    "  const prototype = e instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;"
                    "  Object.getOwnPropertyDescriptor(prototype, 'value').set.call(e, value);"
                    "  e.dispatchEvent(new Event('input', { bubbles: true }));"
                    "  return false;"
                    "})(" + Json(selector).dump() + ", " + Json(value).dump() + ")",
                    kUserWait);
}

void keep_screen(const std::string& name) {
    const auto image = capture_screen();
    if (!image) throw std::runtime_error("cannot capture the screen: " + image.error());
    const auto file = artifact_dir() / (name + ".png");
    // Lets the name contain a subfolder.
    std::filesystem::create_directories(file.parent_path());
    if (const auto error = save_png(*image, file); !error.empty()) throw std::runtime_error(error);
}

// The XDG paths are set along with HOME because they take precedence over the defaults below it.
AppSession::Options same_home(const AppSession& first, AppSession::Options options) {
    options.environment["HOME"] = first.home().string();
    options.environment["XDG_DATA_HOME"] = (first.home() / "data").string();
    options.environment["XDG_CACHE_HOME"] = (first.home() / "cache").string();
    options.environment["XDG_CONFIG_HOME"] = (first.home() / "config").string();
    return options;
}

AppSession::Options with_backend(const fake_backend::FakeBackend& backend, AppSession::Options base) {
    for (const auto& [name, value] : backend.environment()) base.environment[name] = value;
    return base;
}

// Later settings win: the backend's variables replace those in base, then the fake browser's, then
// the key.
AppSession::Options app_options(const fake_backend::FakeBackend& backend, AppSession::Options base) {
    base = with_backend(backend, std::move(base));
    for (const auto& [name, value] : FakeBrowser::environment()) base.environment[name] = value;
    base.environment["KESTROVA_WP_API_KEY"] = kApiKey;
    // The caller's hook is copied out before the member is replaced, and runs after the fake
    // browser is installed, so it can still change that home. An empty hook must be skipped, as
    // calling it would throw.
    auto previous = base.prepare_home;
    base.prepare_home = [previous](const std::filesystem::path& home) {
        FakeBrowser::install(home);
        if (previous) previous(home);
    };
    return base;
}

// Parsing with exceptions off turns malformed text into a null value instead of a throw.
Json read_json(const std::filesystem::path& file) {
    auto parsed = Json::parse(testing::read_file(file), nullptr, false);
    return parsed.is_discarded() ? Json() : parsed;
}

// Looks for the raw bytes in each regular file at any depth. A missing folder or a failed step of
// the walk ends the loop, so the result is false then too.
bool site_data_holds(const std::filesystem::path& data_dir, std::string_view text) {
    std::error_code error;
    const auto folder = data_dir / "site-data";
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        if (testing::read_file(it->path()).find(text) != std::string::npos) return true;
    }
    return false;
}

// Runs the script directly, without a shell, so spaces in the folder or realmlist need no quoting.
// The strings behind argv must outlive the spawn call.
void make_game_folder(const std::filesystem::path& folder, const std::string& realmlist) {
    const std::string script = KESTROVA_MAKE_GAME_FOLDER;
    std::vector<char*> argv = {const_cast<char*>(script.c_str()), const_cast<char*>(folder.c_str()),
                               const_cast<char*>(realmlist.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawn returns an error number rather than -1, hence the test against zero.
    if (::posix_spawn(&pid, script.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start make_game_folder.sh");
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit code is only meaningful after a normal exit, so a script killed by a signal counts
    // as failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("make_game_folder.sh failed");
}

// The "data" part matches the XDG_DATA_HOME that same_home sets.
std::filesystem::path app_data_dir(const std::filesystem::path& home) { return home / "data" / "com.kestrova.app"; }

std::filesystem::path guest_servers_file(const std::filesystem::path& data_dir) {
    return data_dir / "servers" / "guest" / "servers.json";
}

// The folder is taken from the executable: /games/a/run.exe gives /games/a as s_dir.
Json guest_server_record(const std::string& id, const std::string& name, const std::filesystem::path& exe,
                         const std::string& realmlist, const std::string& version) {
    return {{"s_id", id}, {"s_name", name}, {"s_version", version}, {"s_path", exe.string()},
            {"s_dir", exe.parent_path().string()}, {"s_realmlist", realmlist},
            {"s_image", "public/default-image.jpg"}, {"s_logo_file", ""}};
}

void write_guest_servers_file(const std::filesystem::path& home, const Json& records) {
    const Json file = {{"version", 1}, {"imported", true}, {"tombstones", Json::array()}, {"servers", records}};
    testing::write_file(guest_servers_file(app_data_dir(home)), file.dump(2));
}

// Only writes the state file and launches nothing, so it belongs before the app reads its state,
// for instance in a prepare_home hook.
void start_as_guest(const std::filesystem::path& home) {
    testing::write_file(app_data_dir(home) / "state.json", R"({"setupCompleted": true, "guestMode": true})");
}

}  // namespace kestrova::e2e
