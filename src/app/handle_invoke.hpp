#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "app/command_context.hpp"
#include "app/command_registry.hpp"
#include "app/page_requests.hpp"
#include "core/async_runtime.hpp"
#include "core/json.hpp"

namespace kestrova {

// How a call is settled: success with a value, or failure with a CommandError object or a plain text.
struct InvokeReply {
    bool ok = true;
    json payload;

    static InvokeReply success(json value) { return {true, std::move(value)}; }
    static InvokeReply error(const CommandError& error) { return {false, command_error_to_json(error)}; }
    static InvokeReply refusal(std::string text) { return {false, json(std::move(text))}; }
};

// Settles the page's pending call exactly once. May be called from a worker thread: the shell
// marshals it to the main thread.
using InvokeResolver = std::function<void(InvokeReply)>;

struct Invocation {
    std::string name;
    json arguments = json::object();
    bool bytes_payload = false;
    InvokeResolver resolve;
    // When the page's call arrived; time-outs of async commands count from here.
    std::chrono::steady_clock::time_point called_at = std::chrono::steady_clock::now();
};

struct InvokeEnvironment {
    const CommandRegistry& registry;
    CommandContext& context;
    AsyncRuntime& runtime;
    // Where page requests that the page may call off are kept.
    PageRequests* page_requests = &PageRequests::global();
};

// Runs a named command. Returns false without answering when the name matches no command.
bool handle_invoke(Invocation invocation, InvokeEnvironment& environment);

// The answer of an async command that no thread could be started for.
CommandError no_thread_error(std::string_view refusal);
// What a page request answers once the page called it off (the page no longer waits for it).
CommandError called_off_error();

// The shell's text for a name that matches nothing.
std::string command_not_found_text(std::string_view name);

}  // namespace kestrova
