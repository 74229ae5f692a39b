/*
 * Maps the ids chosen by the page to shared entries, so that a later cancel call can reach a
 * request that is queued or running. A request is opened, may be given its queue ticket, and is
 * closed at its end; cancelling sets the entry's flag and withdraws the ticket if there is one.
 * One mutex guards the map and each entry's runtime and ticket, while the flag is atomic and can
 * be read without it.
 */
#include "app/page_requests.hpp"

#include "app/command_args.hpp"

namespace kestrova {

std::optional<std::string> PageRequests::id_of(std::string_view command, const json& arguments) {
    if (command != "http_request" || !arguments.is_object()) return std::nullopt;
    auto it = arguments.find("requestId");
    if (it == arguments.end() || !it->is_string()) return std::nullopt;
    const auto& id = it->get_ref<const std::string&>();
    // The size counts bytes: an id of 64 is kept, one of 65 is treated like no id.
    if (id.empty() || id.size() > kMaxIdLength) return std::nullopt;
    return id;
}

std::shared_ptr<PageRequests::Entry> PageRequests::open(const std::string& id) {
    auto entry = std::make_shared<Entry>();
    std::lock_guard lock(m_mutex);
    // When the id is in use, the older entry lives on through its owner's shared pointer but can
    // no longer be found by id.
    m_open[id] = entry;
    return entry;
}

void PageRequests::waiting_as(const std::shared_ptr<Entry>& entry, AsyncRuntime& runtime, AsyncRuntime::Ticket ticket) {
    std::lock_guard lock(m_mutex);
    entry->runtime = &runtime;
    entry->ticket = ticket;
}

void PageRequests::close(const std::string& id, const std::shared_ptr<Entry>& entry) {
    std::lock_guard lock(m_mutex);
    auto it = m_open.find(id);
    // The entry is compared as well as the id. If request A opened "x" and request B then took "x"
    // over, A's close finds B's entry and leaves it, so B can still be cancelled.
    if (it != m_open.end() && it->second == entry) m_open.erase(it);
}

bool PageRequests::cancel(const std::string& id) {
    AsyncRuntime* runtime = nullptr;
    std::optional<AsyncRuntime::Ticket> ticket;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_open.find(id);
        if (it == m_open.end()) return false;
        it->second->cancelled = true;
        // Copied out while the lock is held, because both are used after it is released and
        // waiting_as may write them from another thread.
        runtime = it->second->runtime;
        ticket = it->second->ticket;
    }
    // Outside the lock: the withdrawn task answers and closes its entry.
    if (runtime && ticket) runtime->withdraw(*ticket);
    return true;
}

std::optional<std::expected<json, std::string>> run_page_requests_command(PageRequests& requests,
                                                                          std::string_view command, const json& args) {
    using Answer = std::expected<json, std::string>;
    if (command != "cancel_request") return std::nullopt;
    const std::string name = "plugin:" + std::string(kPageRequestsPlugin) + "|cancel_request";
    auto id = args.is_object() ? args.find("requestId") : args.end();
    if (!args.is_object() || id == args.end() || id->is_null()) {
        return Answer(std::unexpect, invalid_args_text(name, "requestId", "command cancel_request missing required key requestId"));
    }
    if (!id->is_string()) return Answer(std::unexpect, invalid_args_text(name, "requestId", invalid_type_text(*id, "a string")));
    (void)requests.cancel(id->get<std::string>());
    return Answer(json(nullptr));
}

PageRequests& PageRequests::global() {
    // Built on the first call; the language makes that initialisation happen once even when
    // threads race for it.
    static PageRequests requests;
    return requests;
}

}  // namespace kestrova
