/*
 * Opens links and files, reveals items in the file manager and runs the native file choosers.
 * reveal asks the file manager over the session bus and turns to the desktop portal if that call
 * fails. For a chooser, run_dialog hands a DialogJob to the main thread and blocks on its future.
 * show_dialog builds the chooser there, and on_dialog_response fulfils the promise and frees the
 * job and the dialog.
 */
#include "shell/desktop.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "core/text.hpp"
#include "core/unique_fd.hpp"
#include "shell/shell_internal.hpp"

namespace kestrova::shell::detail {
namespace {

// Applies to each D-Bus call separately. reveal may make two in a row, so its caller can wait
// about ten seconds on them.
constexpr int kDbusTimeoutMs = 5000;

// unique_ptr skips its deleter for null, so an ErrorPtr can wrap the error slot whether or not the
// call failed.
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct GFree {
    void operator()(void* memory) const { g_free(memory); }
};
using GText = std::unique_ptr<char, GFree>;

// Takes an untyped pointer so that one deleter serves the different GObject types.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

std::string error_text(const GError* error, std::string_view fallback) {
    return error != nullptr ? std::string(error->message) : std::string(fallback);
}

// A path becomes a file URI; anything else is handed on as the URL it is.
std::string to_uri(std::string_view url_or_path) {
    // Only a leading slash marks a path, so a relative path is passed on unchanged.
    if (!url_or_path.starts_with('/')) return std::string(url_or_path);
    const std::string path(url_or_path);
    GText uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    return uri ? std::string(uri.get()) : "file://" + path;
}

// ShowItems takes a list of URIs and a startup id; here the list has one entry and the id is
// empty.
Result<void> show_items_in_file_manager(GDBusConnection* bus, const std::string& uri) {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", uri.c_str());
    GError* raw = nullptr;
    // g_variant_new consumes the builder and the call consumes the floating variant, so neither
    // needs freeing, even on failure.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kDbusTimeoutMs,
        nullptr, &raw);
    ErrorPtr error(raw);
    if (reply == nullptr) return fail("REVEAL_FAILED", error_text(error.get(), "ShowItems failed"));
    g_variant_unref(reply);
    return {};
}

// The portal opens the folder holding the file and selects it where the file manager can.
Result<void> open_directory_through_portal(GDBusConnection* bus, const std::filesystem::path& item) {
    // O_PATH names the item without opening its contents, so read permission on the item is not
    // needed and a folder works too.
    const UniqueFd fd(::open(item.c_str(), O_PATH | O_CLOEXEC));
    if (!fd) return fail("REVEAL_FAILED", "cannot open the item for the portal");
    GObjectPtr<GUnixFDList> fds(g_unix_fd_list_new());
    GError* raw = nullptr;
    // The list duplicates the descriptor, so fd still belongs to this function. The returned index
    // is its position in the list.
    const int index = g_unix_fd_list_append(fds.get(), fd.get(), &raw);
    if (index < 0) {
        ErrorPtr error(raw);
        return fail("REVEAL_FAILED", error_text(error.get(), "cannot pass the item to the portal"));
    }
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // An "h" in the message carries that index, not the descriptor number: the list is new, so it
    // is 0. The descriptor itself travels in the list beside the message.
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.OpenURI", "OpenDirectory", g_variant_new("(sha{sv})", "", index, &options),
        nullptr, G_DBUS_CALL_FLAGS_NONE, kDbusTimeoutMs, fds.get(), nullptr, nullptr, &raw);
    ErrorPtr error(raw);
    if (reply == nullptr) return fail("REVEAL_FAILED", error_text(error.get(), "OpenDirectory failed"));
    g_variant_unref(reply);
    return {};
}

// Returns a floating reference, which the chooser takes over when the filter is added. A file
// matches if one of the patterns does.
GtkFileFilter* make_filter(const DialogFilter& filter) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
        gtk_file_filter_add_pattern(gtk_filter, any_case_extension_glob(extension).c_str());
    }
    return gtk_filter;
}

using PickResult = Result<std::optional<std::filesystem::path>>;

// One dialog: built and shown on the main thread, answered through the promise.
struct DialogJob {
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    std::string title;
    std::filesystem::path start_folder;
    std::string file_name;
    std::vector<DialogFilter> filters;
    // Must be fulfilled once: the worker in run_dialog waits on it without a timeout.
    std::promise<PickResult> answer;
    // Set by show_dialog. The reference is released in on_dialog_response, not by the job's
    // destructor.
    GtkFileChooserNative* dialog = nullptr;
};

// Takes back the job that show_dialog passed as a raw pointer, so it is freed on return.
// Cancelling or closing the dialog is no error: the result is then a success holding an empty
// optional.
void on_dialog_response(GtkNativeDialog* native, gint response, gpointer data) {
    std::unique_ptr<DialogJob> job(static_cast<DialogJob*>(data));
    PickResult result = std::optional<std::filesystem::path>();
    if (response == GTK_RESPONSE_ACCEPT) {
        GObjectPtr<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(native)));
        // A file that has no local path, such as one on some remote mounts, gives null here and
        // becomes INVALID_PATH.
        GText path(file ? g_file_get_path(file.get()) : nullptr);
        if (path) {
            result = std::optional<std::filesystem::path>(path.get());
        } else {
            result = fail("INVALID_PATH", "The picked item is not a local file.");
        }
    }
    job->answer.set_value(std::move(result));
    g_object_unref(native);
}

void show_dialog(DialogJob* job) {
    job->dialog = gtk_file_chooser_native_new(job->title.empty() ? nullptr : job->title.c_str(), nullptr,
                                              job->action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(job->dialog);
    for (const auto& filter : job->filters) gtk_file_chooser_add_filter(chooser, make_filter(filter));
    // The start folder and file name are applied to save dialogs only; values set on an open job
    // would be ignored.
    if (job->action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!job->start_folder.empty())
            gtk_file_chooser_set_current_folder(chooser, job->start_folder.c_str());
        if (!job->file_name.empty()) gtk_file_chooser_set_current_name(chooser, job->file_name.c_str());
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(job->dialog), TRUE);
    // Connected before the dialog is shown, so no response can arrive without a handler. From here
    // the job belongs to that handler.
    g_signal_connect(job->dialog, "response", G_CALLBACK(on_dialog_response), job);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(job->dialog));
}

// The dialog goes to the main thread through the main queue, which never runs it on the worker.
PickResult run_dialog(MainQueue& main_queue, std::unique_ptr<DialogJob> job) {
    // Waiting here on the main thread would stop the loop that shows the dialog.
    if (g_main_context_is_owner(g_main_context_default())) {
        return fail("IO_ERROR", "A file dialog cannot wait on the main thread.");
    }
    // The future has to be taken before the release: once posted, the job may be answered and
    // freed on the main thread at any moment.
    auto answer = job->answer.get_future();
    // A std::function must be copyable and so cannot hold a unique_ptr; ownership crosses as a raw
    // pointer.
    main_queue.post([job = job.release()] { show_dialog(job); });
    return answer.get();
}

}  // namespace

Result<void> GtkDesktop::open(std::string_view url_or_path) {
    const auto uri = to_uri(url_or_path);
    GError* raw = nullptr;
    const gboolean launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw);
    ErrorPtr error(raw);
    if (!launched) return fail("OPEN_FAILED", error_text(error.get(), "no handler could be started"));
    return {};
}

Result<void> GtkDesktop::reveal(const std::filesystem::path& item) {
    GError* raw = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    ErrorPtr error(raw);
    if (!bus) return fail("REVEAL_FAILED", error_text(error.get(), "no session bus"));
    auto shown = show_items_in_file_manager(bus.get(), to_uri(item.native()));
    if (shown) return shown;
    // Reached only after the file manager call failed. If this fails as well, both messages are
    // joined so neither cause is lost.
    auto portal = open_directory_through_portal(bus.get(), item);
    if (portal) return portal;
    return fail("REVEAL_FAILED", shown.error().message + "; " + portal.error().message);
}

// Sets no title, so the chooser uses GTK's default one.
PickResult GtkDesktop::pick(const OpenDialogRequest& request) {
    auto job = std::make_unique<DialogJob>();
    job->action = request.kind == PickKind::Folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                   : GTK_FILE_CHOOSER_ACTION_OPEN;
    job->filters = request.filters;
    return run_dialog(m_main_queue, std::move(job));
}

PickResult GtkDesktop::pick_save(const SaveDialogRequest& request) {
    auto job = std::make_unique<DialogJob>();
    job->action = GTK_FILE_CHOOSER_ACTION_SAVE;
    job->title = request.title;
    job->start_folder = request.start_folder;
    job->file_name = request.file_name;
    job->filters = request.filters;
    return run_dialog(m_main_queue, std::move(job));
}

}  // namespace kestrova::shell::detail
