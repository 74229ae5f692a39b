/*
 * Builds the application's GTK window around the web view and carries out the window commands the
 * page sends. The setters keep the wanted size, limits and switches in members, because GTK and
 * the window manager take several of them as one combined hint that has to be sent again in full.
 * Signal handlers record the last button press and report size changes through the event bus. The
 * drag commands arrive from the page after the press itself, so they work from that recorded
 * press.
 */
#include <algorithm>
#include <cstdio>

#include "core/shell_channel.hpp"
#include "shell/shell_internal.hpp"

namespace kestrova::shell::detail {
namespace {

// Maps channels from 0..255 to GDK's 0..1 range: 51 becomes 0.2 and 255 becomes 1.
GdkRGBA to_gdk(Rgba color) {
    return GdkRGBA{color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
}

// Matches the exact spelling, case included: "NorthEast" is found, while "north" gives nullopt and
// is refused by start_resize_dragging.
std::optional<GdkWindowEdge> parse_edge(std::string_view value) {
    static constexpr std::pair<std::string_view, GdkWindowEdge> kEdges[] = {
        {"North", GDK_WINDOW_EDGE_NORTH},
        {"South", GDK_WINDOW_EDGE_SOUTH},
        {"East", GDK_WINDOW_EDGE_EAST},
        {"West", GDK_WINDOW_EDGE_WEST},
        {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST},
        {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
        {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST},
        {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST},
    };
    for (const auto& [name, edge] : kEdges) {
        if (name == value) return edge;
    }
    return std::nullopt;
}

}  // namespace

// The window is built but not shown; show does that later. The order matters in places: the size
// limits are stored before the hints are applied, and the CSS provider exists before the
// background colour is set.
MainWindow::MainWindow(const WindowConfig& config, const WindowIcon& icon, WebKitWebView* view,
                       EventBus& events)
    : m_view(view), m_events(events) {
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(m_window, "kestrova-main");
    gtk_window_set_title(GTK_WINDOW(m_window), config.title.c_str());
    // Remembers the size asked for. center and set_resizable use it in place of the window's
    // current size.
    m_size = WindowSize{config.width, config.height};
    gtk_window_set_default_size(GTK_WINDOW(m_window), config.width, config.height);
    m_min_size = WindowSize{config.min_width, config.min_height};
    // Without a configured maximum the member stays empty and no upper limit is sent.
    if (config.max_size) m_max_size = WindowSize{config.max_size->first, config.max_size->second};
    apply_geometry_hints();
    gtk_window_set_decorated(GTK_WINDOW(m_window), config.decorations ? TRUE : FALSE);
    // These three switches are only stored at this point. The functions hint needs a GdkWindow,
    // which does not exist yet, so the realize handler below sends it.
    m_resizable = config.resizable;
    m_maximizable = config.maximizable;
    m_minimizable = config.minimizable;
    gtk_window_set_resizable(GTK_WINDOW(m_window), config.resizable ? TRUE : FALSE);
    gtk_window_set_deletable(GTK_WINDOW(m_window), config.closable ? TRUE : FALSE);
    gtk_window_set_accept_focus(GTK_WINDOW(m_window), config.focusable ? TRUE : FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(m_window), config.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(m_window), config.always_on_top ? TRUE : FALSE);
    if (config.centered) gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_CENTER);
    if (config.maximized) gtk_window_maximize(GTK_WINDOW(m_window));
    if (config.fullscreen) gtk_window_fullscreen(GTK_WINDOW(m_window));

    // The icon data must outlive the pixbuf: let the pixbuf own a copy.
    auto* pixels = static_cast<guchar*>(g_memdup2(icon.rgba.data(), icon.rgba.size()));
    // Eight bits per channel with alpha make four bytes a pixel, so a row takes kSize * 4 bytes.
    // The icon data must hold kSize such rows, as GdkPixbuf reads them without knowing the
    // buffer's length.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        pixels, GDK_COLORSPACE_RGB, TRUE, 8, WindowIcon::kSize, WindowIcon::kSize, WindowIcon::kSize * 4,
        [](guchar* data, gpointer) { g_free(data); }, nullptr);
    gtk_window_set_icon(GTK_WINDOW(m_window), pixbuf);
    g_object_unref(pixbuf);

    // Our own reference, released in the destructor. The style context takes another, and later
    // colour changes reload this same provider instead of adding new ones.
    m_css = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(m_window), GTK_STYLE_PROVIDER(m_css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    (void)set_background_color(config.background_color);

    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    gtk_widget_show(GTK_WIDGET(m_view));
    g_signal_connect(m_view, "button-press-event", G_CALLBACK(&MainWindow::on_button_press), this);
    // The page draws its own tooltips: the web view's would outlive their element and float above
    // the page's dialogs. Stopping the signal here keeps WebKit's own handler from showing one.
    g_signal_connect(m_view, "query-tooltip",
                     G_CALLBACK(+[](GtkWidget* widget, gint, gint, gboolean, GtkTooltip*, gpointer) -> gboolean {
                         g_signal_stop_emission_by_name(widget, "query-tooltip");
                         return FALSE;
                     }),
                     nullptr);
    // The handlers hold this as a raw pointer, so the object must not move or go away while the
    // widgets can still emit signals.
    g_signal_connect(m_window, "configure-event", G_CALLBACK(&MainWindow::on_configure), this);
    // The swapped form passes self as the first argument. Realize is the first moment at which
    // apply_functions finds a GdkWindow.
    g_signal_connect_swapped(m_window, "realize",
                             G_CALLBACK(+[](MainWindow* self) { self->apply_functions(); }), this);
}

// Releases the style provider only; it neither destroys the window nor disconnects the handlers.
MainWindow::~MainWindow() {
    if (m_css != nullptr) g_object_unref(m_css);
}

// Colours two layers: the web view, which shows until the page paints, and the GTK window behind
// it, through CSS. Without the second, the window could show the theme's colour where the view
// does not cover it.
Result<void> MainWindow::set_background_color(Rgba color) {
    const GdkRGBA rgba = to_gdk(color);
    webkit_web_view_set_background_color(m_view, &rgba);
    char css[160];
    // The selector is the widget name given in the constructor, so the two must change together.
    // The longest text is 62 characters, well within the buffer.
    std::snprintf(css, sizeof css, "#kestrova-main { background-color: rgba(%u,%u,%u,%.4f); }",
                  unsigned{color.red}, unsigned{color.green}, unsigned{color.blue}, color.alpha / 255.0);
    gtk_css_provider_load_from_data(m_css, css, -1, nullptr);
    return {};
}

Result<void> MainWindow::show() {
    gtk_widget_show(m_window);
    // Raises the window and asks for focus, which also helps when it was already visible.
    gtk_window_present(GTK_WINDOW(m_window));
    return {};
}

Result<void> MainWindow::set_title(std::string_view title) {
    // A string_view need not end in a NUL, so GTK gets a terminated copy.
    gtk_window_set_title(GTK_WINDOW(m_window), std::string(title).c_str());
    return {};
}

Result<void> MainWindow::set_size(WindowSize size) {
    m_size = size;
    // The default size counts for a window that has not been shown yet, while the resize below
    // acts on one that has.
    gtk_window_set_default_size(GTK_WINDOW(m_window), size.width, size.height);
    gtk_window_resize(GTK_WINDOW(m_window), size.width, size.height);
    // A window that is not resizable takes its size from its size request.
    if (!m_resizable) gtk_widget_set_size_request(m_window, size.width, size.height);
    return {};
}

Result<void> MainWindow::set_min_size(WindowSize size) {
    m_min_size = size;
    apply_geometry_hints();
    return {};
}

// Once set, a maximum can be replaced but not removed, since no method empties the member.
Result<void> MainWindow::set_max_size(WindowSize size) {
    m_max_size = size;
    apply_geometry_hints();
    return {};
}

// Sends both limits together because a call replaces the hints set before it: sending the new
// minimum alone would drop the maximum. A limit that is not set stays out of the mask, so its
// zeros are not taken as a size.
void MainWindow::apply_geometry_hints() {
    GdkGeometry hints{};
    int mask = 0;
    if (m_min_size) {
        hints.min_width = m_min_size->width;
        hints.min_height = m_min_size->height;
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (m_max_size) {
        hints.max_width = m_max_size->width;
        hints.max_height = m_max_size->height;
        mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &hints, static_cast<GdkWindowHints>(mask));
}

Result<void> MainWindow::set_resizable(bool resizable) {
    m_resizable = resizable;
    gtk_window_set_resizable(GTK_WINDOW(m_window), resizable ? TRUE : FALSE);
    if (resizable) {
        // A request of -1 clears the fixed size. If it stayed, the user could not make the window
        // smaller than that request.
        gtk_widget_set_size_request(m_window, -1, -1);
    } else if (m_size.width > 0) {
        gtk_widget_set_size_request(m_window, m_size.width, m_size.height);
    }
    // Resizing is also one of the functions sent to the window manager, so that hint has to follow
    // the switch.
    apply_functions();
    return {};
}

// GTK 3 has no maximizable or minimizable switch: tell the window manager through its functions hint.
Result<void> MainWindow::set_maximizable(bool maximizable) {
    m_maximizable = maximizable;
    apply_functions();
    return {};
}

Result<void> MainWindow::set_minimizable(bool minimizable) {
    m_minimizable = minimizable;
    apply_functions();
    return {};
}

// Rebuilds the whole set from the stored switches, as the hint replaces the previous one. Move and
// close are always included.
void MainWindow::apply_functions() {
    GdkWindow* gdk_window = gtk_widget_get_window(m_window);
    // Nothing is lost by returning early before the window is realized: the setters have stored
    // their values and the realize handler calls this again.
    if (gdk_window == nullptr) return;
    int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
    if (m_resizable) functions |= GDK_FUNC_RESIZE;
    if (m_maximizable) functions |= GDK_FUNC_MAXIMIZE;
    if (m_minimizable) functions |= GDK_FUNC_MINIMIZE;
    gdk_window_set_functions(gdk_window, static_cast<GdkWMFunction>(functions));
}

// Picks the monitor the window is on, then the primary one if the window is not realized, then the
// first in the list. The primary monitor can be missing, hence the second fallback.
Result<void> MainWindow::center() {
    GdkDisplay* display = gtk_widget_get_display(m_window);
    GdkWindow* gdk_window = gtk_widget_get_window(m_window);
    GdkMonitor* monitor = gdk_window != nullptr ? gdk_display_get_monitor_at_window(display, gdk_window)
                                                : gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return fail("WINDOW_ERROR", "No monitor to centre the window on.");
    GdkRectangle area{};
    // The work area leaves out panels and docks. Its origin is not always 0,0, so it is added back
    // below.
    gdk_monitor_get_workarea(monitor, &area);
    // The size asked for, not the current one: a resize may still be on its way.
    int width = m_size.width;
    int height = m_size.height;
    // If either side is unusable both are read from the window, so width and height come from the
    // same source.
    if (width <= 0 || height <= 0) gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
    // For a work area 1920 wide starting at x 0, a window 800 wide goes to x 560. A window wider
    // than the area would give a negative offset; the clamp keeps its left and top edges inside.
    gtk_window_move(GTK_WINDOW(m_window), area.x + std::max(0, (area.width - width) / 2),
                    area.y + std::max(0, (area.height - height) / 2));
    return {};
}

gboolean MainWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    // On a double click GDK sends an extra event of another type after the second plain press.
    // Skipping it keeps one record for each physical press.
    if (event->type == GDK_BUTTON_PRESS) {
        static_cast<MainWindow*>(self)->m_last_press =
            ButtonPress{event->button, event->x_root, event->y_root, event->time};
    }
    return FALSE;  // the page still gets the press
}

// GTK also sends this event when the window merely moves, so the last size is compared and the
// page hears of real size changes only.
gboolean MainWindow::on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self) {
    auto& window = *static_cast<MainWindow*>(self);
    const int scale = gtk_widget_get_scale_factor(widget);
    // Event sizes are in logical pixels and the page is told device pixels: 800 at scale 2 is
    // reported as 1600. A change of scale alone therefore counts as a new size.
    const int width = event->width * scale;
    const int height = event->height * scale;
    if (width != window.m_last_width || height != window.m_last_height) {
        window.m_last_width = width;
        window.m_last_height = height;
        window.m_events.emit("kestrova://resize", json{{"width", width}, {"height", height}});
    }
    return FALSE;
}

// Asks the pointer device for its state now. The recorded press cannot tell this, since releases
// are not recorded.
bool MainWindow::primary_button_down() const {
    GdkWindow* gdk_window = gtk_widget_get_window(m_window);
    if (gdk_window == nullptr) return false;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return false;
    GdkModifierType mask{};
    gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &mask);
    return (mask & GDK_BUTTON1_MASK) != 0;
}

// Starts a window move from the last recorded press, or toggles maximize when that press completes
// a double click. With no press on record it does nothing and still reports success.
std::expected<json, std::string> MainWindow::start_dragging() {
    if (!m_last_press) return nullptr;
    const ButtonPress press = *m_last_press;
    // Once the window manager owns the drag the page never sees a double click: detect it here.
    gint double_click_time = 400;
    gint double_click_distance = 5;
    g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &double_click_time,
                 "gtk-double-click-distance", &double_click_distance, nullptr);
    // The times must differ, because two requests from the same press would otherwise pass as a
    // double click with no time or distance between them.
    if (m_last_drag_press && m_last_drag_press->time != press.time &&
        is_double_click({m_last_drag_press->time, m_last_drag_press->x_root, m_last_drag_press->y_root},
                        {press.time, press.x_root, press.y_root},
                        static_cast<std::uint32_t>(double_click_time), double_click_distance)) {
        // Forgets the first press so that a third quick click starts a new pair instead of
        // toggling the window back.
        m_last_drag_press.reset();
        if (gtk_window_is_maximized(GTK_WINDOW(m_window))) {
            gtk_window_unmaximize(GTK_WINDOW(m_window));
        } else {
            gtk_window_maximize(GTK_WINDOW(m_window));
        }
        return nullptr;
    }
    // Stored before the button check below, so a quick click that is already released still counts
    // as the first half of a double click.
    m_last_drag_press = press;
    // A drag started after the release would swallow the next click.
    if (!primary_button_down()) return nullptr;
    gtk_window_begin_move_drag(GTK_WINDOW(m_window), static_cast<gint>(press.button),
                               static_cast<gint>(press.x_root), static_cast<gint>(press.y_root), press.time);
    return nullptr;
}

// Validates the edge before looking at the pointer, so a bad argument is reported even when no
// drag could start.
std::expected<json, std::string> MainWindow::start_resize_dragging(const json& args) {
    auto it = args.find("value");
    if (it == args.end() || it->is_null()) {
        return std::unexpected(
            "invalid args `value` for command `start_resize_dragging`: command start_resize_dragging missing "
            "required key value");
    }
    // A value that is not a string takes the same path as an unknown name: 5 is refused as
    // "unknown variant 5".
    const auto edge = it->is_string() ? parse_edge(it->get<std::string>()) : std::nullopt;
    if (!edge) {
        return std::unexpected("invalid args `value` for command `start_resize_dragging`: unknown variant " +
                               it->dump() +
                               ", expected one of North, South, East, West, NorthEast, NorthWest, SouthEast, "
                               "SouthWest");
    }
    // The request may arrive after the button was released; a resize begun then would have no
    // release to end it, so it is dropped without an error.
    if (!m_last_press || !primary_button_down()) return nullptr;
    gtk_window_begin_resize_drag(GTK_WINDOW(m_window), *edge, static_cast<gint>(m_last_press->button),
                                 static_cast<gint>(m_last_press->x_root),
                                 static_cast<gint>(m_last_press->y_root), m_last_press->time);
    return nullptr;
}

// The result has two layers: an empty optional means the command is unknown here and the caller
// refuses it, while an inner error means the command is known but failed. A null value is a
// success with nothing to return.
std::optional<std::expected<json, std::string>> MainWindow::window_command(std::string_view command,
                                                                           const json& args) {
    GtkWindow* window = GTK_WINDOW(m_window);
    if (command == "is_maximized") return json(gtk_window_is_maximized(window) != FALSE);
    if (command == "minimize") {
        gtk_window_iconify(window);
        return json(nullptr);
    }
    // Two names share one action. The state is read from the window at the time of the call, so it
    // also follows changes made through the window manager.
    if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
        if (gtk_window_is_maximized(window)) {
            gtk_window_unmaximize(window);
        } else {
            gtk_window_maximize(window);
        }
        return json(nullptr);
    }
    if (command == "close") {
        // Asks for a close as the title bar's button would, so a delete-event handler can still
        // step in.
        gtk_window_close(window);
        return json(nullptr);
    }
    if (command == "show") {
        (void)show();
        return json(nullptr);
    }
    if (command == "start_dragging") return start_dragging();
    if (command == "start_resize_dragging") return start_resize_dragging(args);
    return std::nullopt;
}

}  // namespace kestrova::shell::detail
