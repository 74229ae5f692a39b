#include "page_helpers.hpp"

#include <fstream>
#include <thread>

#include "ui_screenshot.hpp"

namespace kestrova::e2e {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

bool click(WebDriverClient& driver, const std::string& selector) {
    return driver
        .execute(
            "const e = document.querySelector(arguments[0]); if (!e) return false; e.click(); return true;",
            Json::array({selector}))
        .get<bool>();
}

void click_text(WebDriverClient& driver, const std::string& text, const std::string& selector,
                std::chrono::milliseconds timeout) {
    const std::string find = R"JS(
        const wanted = )JS" + Json(text).dump() + R"JS(;
        const e = [...document.querySelectorAll()JS" + Json(selector).dump() + R"JS()]
            .find((n) => n.textContent.trim() === wanted && !n.disabled && n.offsetParent !== null);
    )JS";
    driver.wait_for("(() => {" + find + " return !!e; })()", timeout);
    driver.execute(find + " e.click(); return true;");
}

bool shows_text(WebDriverClient& driver, const std::string& text) {
    return driver.execute("return document.body.innerText.includes(arguments[0]);", Json::array({text})).get<bool>();
}

void wait_for_text(WebDriverClient& driver, const std::string& text, std::chrono::milliseconds timeout) {
    driver.wait_for("document.body.innerText.includes(" + Json(text).dump() + ")", timeout);
}

void fill(WebDriverClient& driver, const std::string& selector, const std::string& value) {
    driver.execute(R"JS(
        const e = document.querySelector(arguments[0]);
        const prototype = e instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
        Object.getOwnPropertyDescriptor(prototype, 'value').set.call(e, arguments[1]);
        e.dispatchEvent(new Event('input', { bubbles: true }));
        return true;
    )JS",
                   Json::array({selector, value}));
}

// The X screen as the user sees it. WebDriver's own screenshot asks the web view for a snapshot, which
// can stall when the view draws without compositing, as the product does.
void keep_screenshot(WebDriverClient&, const std::string& name) {
    const auto image = capture_screen();
    if (!image) throw std::runtime_error("cannot capture the screen: " + image.error());
    const auto file = artifact_dir() / (name + ".png");
    std::filesystem::create_directories(file.parent_path());
    if (const auto error = save_png(*image, file); !error.empty()) throw std::runtime_error(error);
}

AppSession::Options same_home(const AppSession& first, AppSession::Options options) {
    options.environment["HOME"] = first.home().string();
    options.environment["XDG_DATA_HOME"] = (first.home() / "data").string();
    options.environment["XDG_CACHE_HOME"] = (first.home() / "cache").string();
    options.environment["XDG_CONFIG_HOME"] = (first.home() / "config").string();
    return options;
}

}  // namespace kestrova::e2e
