/*
 * Builds one GTK window around one WebKit view and runs it until that window is destroyed.
 * ShellBuilder gathers its settings in Parts; build makes the context, content manager and view
 * from them, connects the signal handlers with Parts as their data, and hands Parts to the Shell.
 * run then schedules open_main_window, which makes the window, starts the page and calls the setup
 * hook. configuration must come before build, and the setters and port accessors defined here need
 * the Parts that a successful build takes away.
 */
#include "shell/shell.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "core/app_data.hpp"
#include "core/compositing_mode.hpp"
#include "core/permissions.hpp"
#include "core/shell_channel.hpp"
#include "shell/shell_internal.hpp"

namespace kestrova::shell {

using detail::MainWindow;

// Holds the Parts by pointer, so they stay at the address build has already given to the signal
// handlers.
struct Shell::Impl {
    std::unique_ptr<ShellBuilder::Parts> parts;
};

namespace {

// Asks the plugins in the order they were added and stops at the first refusal, so later hooks may
// not see the URL. With no hooks at all, navigation is allowed.
bool navigation_allowed(ShellBuilder::Parts& parts, std::string_view url) {
    for (const auto& plugin : parts.plugins) {
        if (plugin.on_navigation && !plugin.on_navigation(url)) return false;
    }
    return true;
}

// Hands a page to the desktop's handler when the opener's scope allows it.
void open_outside(ShellBuilder::Parts& parts, const std::string& url) {
    if (url_in_scope(parts.config->access, "opener", url)) (void)parts.desktop.open(url);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto& parts = *static_cast<ShellBuilder::Parts*>(data);
    // The cast below is valid for these two types only. FALSE leaves other decisions to WebKit's
    // default; TRUE says the decision was settled here.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string url = uri != nullptr ? uri : "";
    // Handled before the plugin hooks, which therefore see only navigations within the view.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // No second web view: the desktop's handler opens what the opener's scope allows.
        webkit_policy_decision_ignore(decision);
        open_outside(parts, url);
        return TRUE;
    }
    if (navigation_allowed(parts, url)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    // A link the user clicked that the page did not catch still reaches the browser; a script
    // moving the window elsewhere gets nothing.
    if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        webkit_navigation_action_is_user_gesture(action)) {
        open_outside(parts, url);
    }
    return TRUE;
}

// Committed is the moment the new document replaces the old. Clearing at the start would silence a
// page still on screen; clearing at the finish would lose listeners the new page had already
// added.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document has no listeners yet.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<ShellBuilder::Parts*>(data)->events.forget_listeners();
}

// A url of "index.html" gives the origin followed by "/index.html". The window lookup is not
// tested here because build refuses a configuration without "main".
std::string start_url(const ShellBuilder::Parts& parts) {
    return std::string(kAppOrigin) + "/" + parts.config->window("main")->url;
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
        default: return "was terminated";
    }
}

// A dead web process leaves a blank window: log it and load the page again.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto& parts = *static_cast<ShellBuilder::Parts*>(data);
    const bool requested = reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
    // The recovery object decides from the reason and the current time whether to try again. A
    // reload goes to the start page, not to wherever the user was.
    const bool reload = parts.recovery.should_reload(requested, WebProcessRecovery::Clock::now());
    std::fprintf(stderr, "[Kestrova] the web process %s; %s\n", termination_text(reason),
                 reload ? "reloading the page" : "not reloading");
    if (reload) webkit_web_view_load_uri(view, start_url(parts).c_str());
}

// Destroying the widget sets off the "destroy" handler from open_main_window, which ends the main
// loop. Before that function has run there is no window to destroy.
void on_view_close(WebKitWebView*, gpointer data) {
    auto& parts = *static_cast<ShellBuilder::Parts*>(data);
    if (parts.window) gtk_widget_destroy(parts.window->widget());
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto& parts = *static_cast<ShellBuilder::Parts*>(data);
    // There is a single view to give: the first request gets it, and later ones get null, even
    // from another session.
    if (parts.automation_view_given) return nullptr;
    parts.automation_view_given = true;
    return parts.view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto& parts = *static_cast<ShellBuilder::Parts*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, parts.config->product_name.c_str());
    // The zeros stand for whatever sscanf does not reach: "1.4.2" gives 1, 4 and 2, while "1.4"
    // leaves micro at 0.
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(parts.config->version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                        static_cast<guint64>(micro));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), &parts);
}

WebKitWebsiteDataManager* make_data_manager() {
    // Site data (local storage) lives in the data folder under a name the cache clean-up never
    // touches; the web caches go to the application's cache folder.
    auto data = app_data_dir();
    auto cache_dir = app_cache_dir();
    // Both folders are needed. On null, build falls back to a context with WebKit's default
    // storage; otherwise the caller owns the returned reference.
    if (!data || !cache_dir) return nullptr;
    const std::string site_data = (*data / "site-data").string();
    const std::string cache = cache_dir->string();
    return webkit_website_data_manager_new("base-data-directory", site_data.c_str(), "base-cache-directory",
                                           cache.c_str(), nullptr);
}

// Runs once from the idle source that run adds; G_SOURCE_REMOVE keeps it from being called again.
gboolean open_main_window(gpointer data) {
    auto& parts = *static_cast<ShellBuilder::Parts*>(data);
    const WindowConfig* config = parts.config->window("main");
    parts.window =
        std::make_unique<MainWindow>(*config, parts.config->default_icon, parts.view, parts.events);
    // From here on, calls through the port reach the window; until now they failed with
    // WINDOW_ERROR.
    parts.port.m_target = parts.window.get();
    // Clearing the target first makes later port calls fail with an error instead of reaching a
    // destroyed widget. The plus sign turns the lambda into the plain function pointer that
    // G_CALLBACK can cast.
    g_signal_connect(parts.window->widget(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                         auto& shell_parts = *static_cast<ShellBuilder::Parts*>(p);
                         shell_parts.port.m_target = nullptr;
                         shell_parts.quit_requested = true;
                         gtk_main_quit();
                     }),
                     &parts);
    webkit_web_view_load_uri(parts.view, start_url(parts).c_str());
    // A setup hook has to show the window itself; show is called here only when there is no hook.
    if (parts.setup) {
        auto result = parts.setup(*parts.window);
        if (!result) {
            std::fprintf(stderr, "[Kestrova] setup hook failed: %s\n", result.error().message.c_str());
            // Ends the process from inside the main loop, so run does not return and ~Shell is not
            // reached through it.
            std::exit(1);
        }
    } else {
        (void)parts.window->show();
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

ShellBuilder::ShellBuilder() : m_parts(std::make_unique<Parts>()) {}
// Defined here because unique_ptr needs the complete Parts type to delete it.
ShellBuilder::~ShellBuilder() = default;

ShellBuilder& ShellBuilder::plugin(ShellPlugin plugin) {
    m_parts->plugins.push_back(std::move(plugin));
    return *this;
}

ShellBuilder& ShellBuilder::invoke_handler(InvokeHandler handler) {
    m_parts->invoke = std::move(handler);
    return *this;
}

ShellBuilder& ShellBuilder::setup(SetupHook hook) {
    m_parts->setup = std::move(hook);
    return *this;
}

ShellBuilder& ShellBuilder::configuration(AppConfiguration configuration, const EmbeddedAssets& assets) {
    m_parts->config = std::move(configuration);
    // Only the address is kept, so the assets must outlive the shell.
    m_parts->assets = &assets;
    return *this;
}

ShellBuilder& ShellBuilder::automation(bool allowed) {
    m_parts->automation = allowed;
    return *this;
}

// The reference stays valid after build, which moves the pointer to the Parts and not the Parts
// themselves.
EventSink& ShellBuilder::events() {
    return m_parts->events;
}
WindowPort& ShellBuilder::window_port() {
    return m_parts->port;
}
DesktopPort& ShellBuilder::desktop_port() {
    return m_parts->desktop;
}

RunOnMain ShellBuilder::main_thread_runner() {
    // The parts outlive every worker (see ~Shell), so the queue may be used to the end.
    detail::MainQueue* queue = &m_parts->queue;
    // The thread that calls this function is taken for the GUI thread, so call it there.
    const std::thread::id main_thread = std::this_thread::get_id();
    return [queue, main_thread](const std::function<void()>& work) {
        // Posting from the GUI thread and then waiting would deadlock, since that same thread has
        // to run the queue.
        if (std::this_thread::get_id() == main_thread) {
            work();
            return;
        }
        std::promise<void> done;
        auto finished = done.get_future();
        // The task refers to locals of the waiting call, so that call must not return before the
        // task has run; finished.get() holds it. An exception from work is carried over and thrown
        // again in the calling thread.
        queue->post([&work, &done] {
            try {
                work();
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        });
        finished.get();
    };
}

// A failed check returns before m_parts is moved, so the builder keeps its settings. After a
// success m_parts is null, and a second call gets the "already built" error. GTK removes the
// options it recognises from argc and argv.
Result<std::unique_ptr<Shell>> ShellBuilder::build(int& argc, char**& argv) {
    if (!m_parts) return fail("IO_ERROR", "the shell was already built");
    Parts& parts = *m_parts;
    if (!parts.config) return fail("IO_ERROR", "no application configuration");
    if (parts.config->window("main") == nullptr)
        return fail("IO_ERROR", "the configuration has no window \"main\"");
    if (!gtk_init_check(&argc, &argv))
        return fail("IO_ERROR", "failed to initialize GTK: cannot open display");

    parts.invoke_key = random_invoke_key();
    WebKitWebsiteDataManager* data_manager = make_data_manager();
    parts.context = data_manager != nullptr ? webkit_web_context_new_with_website_data_manager(data_manager)
                                            : webkit_web_context_new();
    // The context holds its own reference to the data manager, so the local one can go.
    if (data_manager != nullptr) g_object_unref(data_manager);
    detail::register_app_scheme(parts);
    if (parts.automation) {
        webkit_web_context_set_automation_allowed(parts.context, TRUE);
        g_signal_connect(parts.context, "automation-started", G_CALLBACK(on_automation_started), &parts);
    }

    // The view is created with this manager further down, so the invoke channel is connected
    // before any page loads.
    parts.content_manager = webkit_user_content_manager_new();
    detail::connect_invoke_channel(parts);

    const WindowConfig& window = *parts.config->window("main");
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_user_agent(settings, window.user_agent.c_str());
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_javascript(settings, window.scripts_disabled ? FALSE : TRUE);
    // No GPU textures or shader compiling for a page of flat panels; the user's environment can ask back.
    if (!compositing_requested())
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The context and the automation flag can only be set while the view is being constructed,
    // hence g_object_new with a property list.
    parts.view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", parts.context, "user-content-manager", parts.content_manager,
        "settings", settings, "is-controlled-by-automation", parts.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    // A new widget has a floating reference. Sinking it gives the Parts a reference of their own,
    // so the view outlasts the window until ~Shell releases it.
    g_object_ref_sink(parts.view);
    // GdkRGBA wants channels from 0 to 1: a value of 51 becomes 0.2, and 255 becomes 1.
    const GdkRGBA background{window.background_color.red / 255.0, window.background_color.green / 255.0,
                             window.background_color.blue / 255.0, window.background_color.alpha / 255.0};
    webkit_web_view_set_background_color(parts.view, &background);
    g_signal_connect(parts.view, "decide-policy", G_CALLBACK(on_decide_policy), &parts);
    g_signal_connect(parts.view, "load-changed", G_CALLBACK(on_load_changed), &parts);
    g_signal_connect(parts.view, "close", G_CALLBACK(on_view_close), &parts);
    g_signal_connect(parts.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &parts);
    parts.events.attach(parts.view);

    auto impl = std::make_unique<Shell::Impl>();
    impl->parts = std::move(m_parts);
    // The constructor is private and open to ShellBuilder as a friend; make_unique could not call
    // it.
    return std::unique_ptr<Shell>(new Shell(std::move(impl)));
}

Shell::Shell(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Shell::~Shell() {
    auto& parts = *m_impl->parts;
    // The event bus and the port lose their targets before the widgets go, so neither is left
    // pointing at a freed object. The window goes next, then the view it held, then the objects
    // the view was made with.
    parts.events.attach(nullptr);
    parts.port.m_target = nullptr;
    parts.window.reset();
    if (parts.view != nullptr) g_object_unref(parts.view);
    if (parts.content_manager != nullptr) g_object_unref(parts.content_manager);
    if (parts.context != nullptr) g_object_unref(parts.context);
    // Async commands still running may answer after the loop has ended; their answers go to the
    // queue, which must outlive them. The process is ending, so the parts are left in place.
    (void)m_impl->parts.release();
}

int Shell::run() {
    // Opening the window from the idle source means the loop is already running, so a destroy
    // during setup finds a loop for gtk_main_quit to end.
    g_idle_add(open_main_window, m_impl->parts.get());
    gtk_main();
    return 0;
}

}  // namespace kestrova::shell
