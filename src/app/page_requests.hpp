#pragma once

#include <atomic>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/async_runtime.hpp"
#include "core/json.hpp"

namespace kestrova {

// Page requests the page may call off by the id it gave them, when their fetch was aborted: one
// still waiting for its host leaves the queue at once, one under way stops.
class PageRequests {
public:
    struct Entry {
        std::atomic<bool> cancelled{false};
        AsyncRuntime* runtime = nullptr;
        std::optional<AsyncRuntime::Ticket> ticket;
    };

    // Ids longer than this are not kept: the page's own are short.
    static constexpr std::size_t kMaxIdLength = 64;

    // The id the page gave an `http_request` call ("requestId"), or nothing.
    static std::optional<std::string> id_of(std::string_view command, const json& arguments);

    // A newer request with an id in use takes the id over.
    std::shared_ptr<Entry> open(const std::string& id);
    // The request waits in the runtime under `ticket` until it starts.
    void waiting_as(const std::shared_ptr<Entry>& entry, AsyncRuntime& runtime, AsyncRuntime::Ticket ticket);
    void close(const std::string& id, const std::shared_ptr<Entry>& entry);
    // False when no request has the id (it ended already).
    bool cancel(const std::string& id);

    static PageRequests& global();

private:
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<Entry>, std::less<>> m_open;
};

// The page's way to call a request off: the plugin "kestrova-http" and its one command
// "cancel_request" {requestId}. Answers null whether or not the request was still open; nothing for
// other commands.
inline constexpr std::string_view kPageRequestsPlugin = "kestrova-http";
std::optional<std::expected<json, std::string>> run_page_requests_command(PageRequests& requests,
                                                                          std::string_view command, const json& args);

}  // namespace kestrova
