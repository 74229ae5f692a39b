#pragma once

#include <string_view>

#include "core/json.hpp"

namespace kestrova {

// Where native events go. The shell's sink may be called from any thread; it delivers events to the
// page on the main thread in the order they were emitted.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, const json& payload) = 0;
};

// Drops every event (headless runs, tests that do not care).
class NullEventSink final : public EventSink {
public:
    void emit(std::string_view, const json&) override {}
};

}  // namespace kestrova
