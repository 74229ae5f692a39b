#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kestrova::testing {

// Holds server handlers (or a fake store) until the test opens it; counts who is waiting.
class Gate {
  public:
    // False when the gate stayed shut for `limit`.
    bool pass(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        const bool opened = m_changed.wait_for(lock, limit, [this] { return m_open; });
        --m_waiting;
        return opened;
    }
    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool wait_for_waiting(int count, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_waiting >= count; });
    }
    int waiting() {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiting = 0;
    bool m_open = false;
};

}  // namespace kestrova::testing
