#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "core/web_process_recovery.hpp"
#include "shell/desktop.hpp"
#include "shell/shell.hpp"

namespace kestrova::shell::detail {

// Runs functions on the main thread in the order they were posted, from any thread. Command
// answers and events share it, so the page sees them in the order they happened.
class MainQueue {
  public:
    void post(std::function<void()> task);

  private:
    static gboolean drain_callback(gpointer self);
    void drain();

    // The queue is made on the main thread, with the shell.
    const std::thread::id m_main_thread = std::this_thread::get_id();
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
    bool m_scheduled = false;
    bool m_draining = false;
};

// Native events to the page: delivered on the main thread, in emission order, to the event names
// the page listens to.
class EventBus final : public EventSink {
  public:
    explicit EventBus(MainQueue& queue) : m_queue(queue) {}
    void emit(std::string_view event, const json& payload) override;

    // Main thread only.
    void attach(WebKitWebView* view) { m_view = view; }
    std::uint32_t listen(const std::string& event);
    void unlisten(const std::string& event, std::uint32_t id);
    void forget_listeners() { m_listeners.clear(); }

  private:
    void deliver(const std::string& event, const json& payload);

    MainQueue& m_queue;
    WebKitWebView* m_view = nullptr;
    std::map<std::string, std::set<std::uint32_t>> m_listeners;
    std::uint32_t m_next_id = 1;
};

// The last real button press on the web view, needed to hand a drag to the window manager.
struct ButtonPress {
    guint button = 0;
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
};

// The window "main": a GTK window holding the web view.
class MainWindow final : public WindowPort {
  public:
    MainWindow(const WindowConfig& config, const WindowIcon& icon, WebKitWebView* view, EventBus& events);
    ~MainWindow() override;

    Result<void> set_background_color(Rgba color) override;
    Result<void> set_title(std::string_view title) override;
    Result<void> set_maximizable(bool maximizable) override;
    Result<void> set_minimizable(bool minimizable) override;
    Result<void> set_resizable(bool resizable) override;
    Result<void> set_min_size(WindowSize size) override;
    Result<void> set_max_size(WindowSize size) override;
    Result<void> set_size(WindowSize size) override;
    Result<void> center() override;
    Result<void> show() override;

    // The window commands of the title bar ("plugin:window|<command>"); nothing for other commands.
    std::optional<std::expected<json, std::string>> window_command(std::string_view command,
                                                                   const json& args);

    GtkWidget* widget() const { return m_window; }

  private:
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
    bool primary_button_down() const;
    void apply_geometry_hints();
    void apply_functions();
    std::expected<json, std::string> start_dragging();
    std::expected<json, std::string> start_resize_dragging(const json& args);

    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    EventBus& m_events;
    GtkCssProvider* m_css = nullptr;
    std::optional<ButtonPress> m_last_press;
    std::optional<ButtonPress> m_last_drag_press;
    int m_last_width = 0;
    int m_last_height = 0;
    WindowSize m_size;
    std::optional<WindowSize> m_min_size;
    std::optional<WindowSize> m_max_size;
    bool m_resizable = true;
    bool m_maximizable = true;
    bool m_minimizable = true;
};

// Forwards to the window once it exists.
class WindowPortProxy final : public WindowPort {
  public:
    bool is_available() const override { return m_target != nullptr; }
    Result<void> set_background_color(Rgba color) override {
        return forward(&WindowPort::set_background_color, color);
    }
    Result<void> set_title(std::string_view title) override { return forward(&WindowPort::set_title, title); }
    Result<void> set_maximizable(bool on) override { return forward(&WindowPort::set_maximizable, on); }
    Result<void> set_minimizable(bool on) override { return forward(&WindowPort::set_minimizable, on); }
    Result<void> set_resizable(bool on) override { return forward(&WindowPort::set_resizable, on); }
    Result<void> set_min_size(WindowSize size) override { return forward(&WindowPort::set_min_size, size); }
    Result<void> set_max_size(WindowSize size) override { return forward(&WindowPort::set_max_size, size); }
    Result<void> set_size(WindowSize size) override { return forward(&WindowPort::set_size, size); }
    Result<void> center() override { return forward(&WindowPort::center); }
    Result<void> show() override { return forward(&WindowPort::show); }

    MainWindow* m_target = nullptr;

  private:
    template <typename... Params, typename... Args>
    Result<void> forward(Result<void> (WindowPort::*operation)(Params...), Args&&... args) {
        if (m_target == nullptr) return fail("WINDOW_ERROR", "The main window does not exist.");
        return (m_target->*operation)(std::forward<Args>(args)...);
    }
};

}  // namespace kestrova::shell::detail

namespace kestrova::shell {

struct ShellBuilder::Parts {
    detail::MainQueue queue;
    detail::EventBus events{queue};
    detail::WindowPortProxy port;
    detail::GtkDesktop desktop{queue};
    std::vector<ShellPlugin> plugins;
    InvokeHandler invoke;
    SetupHook setup;
    std::optional<AppConfiguration> config;
    const EmbeddedAssets* assets = nullptr;
    bool automation = false;
    std::string invoke_key;

    // Every answer to the page is made in this context: made once and kept to the end of the process,
    // as late answers may still come. The context a message arrives in is the web view's own, which
    // it lets go some ten seconds after the last message; holding it for a late answer crashed the
    // process.
    JSCContext* answer_context = nullptr;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* content_manager = nullptr;
    WebKitWebView* view = nullptr;
    std::unique_ptr<detail::MainWindow> window;
    bool automation_view_given = false;
    bool quit_requested = false;
    WebProcessRecovery recovery;
};

namespace detail {

// The script injected into the top frame: window.__KESTROVA__ and the drag region.
std::string bridge_script(std::string_view invoke_key);
inline constexpr const char* kInvokeHandlerName = "kestrovaInvoke";

void register_app_scheme(ShellBuilder::Parts& parts);
void connect_invoke_channel(ShellBuilder::Parts& parts);

}  // namespace detail
}  // namespace kestrova::shell
