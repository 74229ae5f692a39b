#include "core/shell_channel.hpp"

#include <thread>
#include "shell/shell_internal.hpp"

namespace kestrova::shell::detail {

void MainQueue::post(std::function<void()> task) {
    bool schedule = false;
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        if (!m_scheduled && !m_draining) m_scheduled = schedule = true;
    }
    if (!schedule) return;
    // On the main thread this drains at once. Elsewhere it queues one idle call of the drain: never
    // g_main_context_invoke there, which runs the drain on the calling thread whenever the main
    // loop does not hold its context (before it starts), and so would touch WebKit off its thread.
    if (std::this_thread::get_id() == m_main_thread) {
        g_main_context_invoke(nullptr, &MainQueue::drain_callback, this);
    } else {
        g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain_callback, this, nullptr);
    }
}

gboolean MainQueue::drain_callback(gpointer self) {
    static_cast<MainQueue*>(self)->drain();
    return G_SOURCE_REMOVE;
}

void MainQueue::drain() {
    std::unique_lock lock(m_mutex);
    m_scheduled = false;
    m_draining = true;
    while (!m_tasks.empty()) {
        auto task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
    m_draining = false;
}

void EventBus::emit(std::string_view event, const json& payload) {
    m_queue.post([this, name = std::string(event), payload]() { deliver(name, payload); });
}

void EventBus::deliver(const std::string& event, const json& payload) {
    if (m_view == nullptr) return;
    auto it = m_listeners.find(event);
    if (it == m_listeners.end() || it->second.empty()) return;
    const std::string script = event_dispatch_script(event, payload);
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

std::uint32_t EventBus::listen(const std::string& event) {
    const std::uint32_t id = m_next_id++;
    m_listeners[event].insert(id);
    return id;
}

void EventBus::unlisten(const std::string& event, std::uint32_t id) {
    auto it = m_listeners.find(event);
    if (it == m_listeners.end()) return;
    it->second.erase(id);
    if (it->second.empty()) m_listeners.erase(it);
}

}  // namespace kestrova::shell::detail
