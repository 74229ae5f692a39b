#pragma once
// Driving the page by what the user sees: visible texts and roles rather than component internals.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "support/app_session.hpp"

namespace kestrova::e2e {

using namespace std::chrono_literals;

// Polls `condition` until it holds; answers whether it did before `timeout`.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// Clicks the first element matching `selector`; false when there is none.
bool click(WebDriverClient& driver, const std::string& selector);

// Waits until an enabled element matching `selector` shows exactly `text` (trimmed), then clicks it.
void click_text(WebDriverClient& driver, const std::string& text, const std::string& selector = "button",
                std::chrono::milliseconds timeout = 10s);

// Waits until the page (dialogs included) shows `text`.
void wait_for_text(WebDriverClient& driver, const std::string& text, std::chrono::milliseconds timeout = 10s);
bool shows_text(WebDriverClient& driver, const std::string& text);

// Types into the form control that `selector` names, as React's change tracking expects.
void fill(WebDriverClient& driver, const std::string& selector, const std::string& value);

// Keeps the window's picture as <artifacts>/<name>.png (see artifact_dir()).
void keep_screenshot(WebDriverClient& driver, const std::string& name);

// Environment of a second start on the same HOME as `first`.
AppSession::Options same_home(const AppSession& first, AppSession::Options options = {});

}  // namespace kestrova::e2e
