#pragma once

#include <atomic>
#include <memory>

#include "core/async_runtime.hpp"

namespace kestrova::testing {

// A thread starter that refuses, as a system out of threads does, until the test allows threads.
class ThreadRefusal {
  public:
    void allow() { m_state->allowed = true; }
    int started() const { return m_state->started; }

    AsyncRuntime::ThreadStarter starter() const {
        return [state = m_state](std::function<void()> body) -> std::expected<std::thread, std::string> {
            if (!state->allowed) return std::unexpected(std::string("Resource temporarily unavailable"));
            ++state->started;
            return AsyncRuntime::start_std_thread(std::move(body));
        };
    }

  private:
    struct State {
        std::atomic<bool> allowed = false;
        std::atomic<int> started = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace kestrova::testing
