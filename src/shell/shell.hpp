#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "app/handle_invoke.hpp"
#include "core/app_configuration.hpp"
#include "core/desktop_port.hpp"
#include "core/embedded_assets.hpp"
#include "core/event_sink.hpp"
#include "core/main_thread.hpp"
#include "core/result.hpp"
#include "core/window_port.hpp"

namespace kestrova::shell {

// A plugin of the shell: a name, an optional navigation hook, optional commands of its own
// ("plugin:<name>|<command>"). Plugin commands answer a value or a plain-text refusal.
struct ShellPlugin {
    std::string name;
    std::function<bool(std::string_view url)> on_navigation;
    std::function<std::optional<std::expected<json, std::string>>(std::string_view command, const json& args)>
        commands;
};

// Runs a program command; false when the name matches none (the shell then answers "not found").
using InvokeHandler = std::function<bool(Invocation)>;
// Runs once the window "main" exists; it shows the window.
using SetupHook = std::function<Result<void>(WindowPort&)>;

class Shell;

// Assembles the shell. The event sink and the window port exist from the start (the window behind
// the port comes later), so command contexts can be made before the shell is built.
class ShellBuilder {
  public:
    ShellBuilder();
    ~ShellBuilder();
    ShellBuilder(const ShellBuilder&) = delete;
    ShellBuilder& operator=(const ShellBuilder&) = delete;

    ShellBuilder& plugin(ShellPlugin plugin);
    ShellBuilder& invoke_handler(InvokeHandler handler);
    ShellBuilder& setup(SetupHook hook);
    ShellBuilder& configuration(AppConfiguration configuration, const EmbeddedAssets& assets);
    ShellBuilder& automation(bool allowed);

    template <typename T>
    ShellBuilder& manage(std::shared_ptr<T> state) {
        m_states.push_back({std::type_index(typeid(T)), std::move(state)});
        return *this;
    }
    template <typename T>
    T* state() const {
        for (const auto& [type, pointer] : m_states) {
            if (type == std::type_index(typeid(T))) return static_cast<T*>(pointer.get());
        }
        return nullptr;
    }

    EventSink& events();
    WindowPort& window_port();
    DesktopPort& desktop_port();
    // Runs work on the GUI thread and waits for it; inline when called there. Make the builder on
    // the GUI thread.
    RunOnMain main_thread_runner();

    // Initialises the toolkit and the web context. Fails when there is no display.
    Result<std::unique_ptr<Shell>> build(int& argc, char**& argv);

    // The shell's internals; defined inside src/shell only.
    struct Parts;

  private:
    std::unique_ptr<Parts> m_parts;
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> m_states;
};

class Shell {
  public:
    ~Shell();
    // Runs the GUI loop until the last window closes. Returns the exit status.
    int run();

  private:
    friend class ShellBuilder;
    struct Impl;
    explicit Shell(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace kestrova::shell
