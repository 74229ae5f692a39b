// A GTK module for the start-up benchmark's floor: loaded into MiniBrowser with --gtk-module, it
// gives every top-level window the size in KESTROVA_FLOOR_WINDOW ("WIDTHxHEIGHT") before the window
// is first shown, so the floor paints and holds the same number of pixels as the program.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

namespace {

int g_width = 0;
int g_height = 0;

gboolean on_realize(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    GObject* object = static_cast<GObject*>(g_value_get_object(&values[0]));
    if (GTK_IS_WINDOW(object) && gtk_window_get_window_type(GTK_WINDOW(object)) == GTK_WINDOW_TOPLEVEL) {
        gtk_window_resize(GTK_WINDOW(object), g_width, g_height);
    }
    return TRUE;  // stay hooked
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
    const char* size = std::getenv("KESTROVA_FLOOR_WINDOW");
    if (size == nullptr || std::sscanf(size, "%dx%d", &g_width, &g_height) != 2 || g_width <= 0 || g_height <= 0)
        return;
    // Signals of a type exist once its class does; GTK has made none yet when modules load.
    g_type_class_unref(g_type_class_ref(GTK_TYPE_WINDOW));
    g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, on_realize, nullptr, nullptr);
}
