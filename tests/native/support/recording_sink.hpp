#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/event_sink.hpp"

namespace kestrova::testing {

// Keeps every event as "name payload" ("name" alone for a null payload), in emission order.
class RecordingSink final : public EventSink {
public:
    void emit(std::string_view event, const json& payload) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::string(event) + (payload.is_null() ? "" : " " + payload.dump()));
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

}  // namespace kestrova::testing
