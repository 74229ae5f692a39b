/*
 * Defines which plugin commands and URLs a window's page may use, and answers whether a given call
 * is permitted. Manifests name the permissions of each namespace, a capability lists references to
 * them for certain windows, and resolve_access expands those references into an AccessList. The
 * two checks at the end read that list alone, so a change to a manifest or capability has no
 * effect until access is resolved again. Denials are kept apart from allowances and win over them,
 * and a command that nothing allows is refused.
 */
#include "core/permissions.hpp"

#include <algorithm>
#include <functional>
#include <set>

namespace kestrova {
namespace {

// "core:window" -> "window": the plugin a permission namespace belongs to.
std::string_view plugin_of(std::string_view permission_namespace) {
    // Five is the length of "core:". A name without that prefix, such as "dialog", comes back
    // unchanged, and so does a bare "core".
    if (permission_namespace.starts_with("core:")) permission_namespace.remove_prefix(5);
    return permission_namespace;
}

// Keeps first-seen order and drops repeats, which do occur: several permissions can allow the same
// command for the same window. The linear search suits short lists.
template <typename T>
void add_unique(std::vector<T>& items, const T& item) {
    if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
}

// Permission names use hyphens while commands keep their underscores: "scale_factor" is allowed by
// "allow-scale-factor". The allow and deny lists hold the unconverted name, as access keys are
// built from it.
std::string kebab(std::string_view command) {
    std::string out(command);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

// A namespace whose every command has "allow-" and "deny-" permissions; `defaults` are allowed by
// its default set.
PermissionManifest commands_manifest(std::string name, const std::vector<std::string>& defaults,
                                     const std::vector<std::string>& others) {
    PermissionManifest manifest{std::move(name), {}, {}};
    // The two lists should not share a command: it would get two permissions of one name, and
    // resolve_access takes the first it finds.
    std::vector<std::string> all = defaults;
    all.insert(all.end(), others.begin(), others.end());
    for (const auto& command : all) {
        // The fields after the name are the allowed commands, the denied commands and the URL
        // patterns.
        manifest.permissions.push_back({"allow-" + kebab(command), {command}, {}, {}});
        // Default commands get a deny permission as well, so a capability can take back a single
        // command that a default set grants.
        manifest.permissions.push_back({"deny-" + kebab(command), {}, {command}, {}});
    }
    // These entries carry no namespace; resolve_access puts this manifest's own name in front of
    // them.
    for (const auto& command : defaults) manifest.default_set.push_back("allow-" + kebab(command));
    return manifest;
}

// What "core:window:default" grants: mostly questions about windows and monitors, plus
// internal_toggle_maximize, which acts on the window. A command moved here from the other list
// becomes available wherever "core:default" is granted.
const std::vector<std::string> kWindowDefaults = {"get_all_windows",    "scale_factor",
                                                  "inner_position",     "outer_position",
                                                  "inner_size",         "outer_size",
                                                  "is_fullscreen",      "is_minimized",
                                                  "is_maximized",       "is_focused",
                                                  "is_decorated",       "is_resizable",
                                                  "is_maximizable",     "is_minimizable",
                                                  "is_closable",        "is_visible",
                                                  "is_enabled",         "title",
                                                  "current_monitor",    "primary_monitor",
                                                  "monitor_from_point", "available_monitors",
                                                  "cursor_position",    "theme",
                                                  "is_always_on_top",   "activity_name",
                                                  "scene_identifier",   "internal_toggle_maximize"};
// These have permissions but need a reference of their own, as main_capability does for "close" or
// "start_dragging". A command in neither list has no permission to refer to.
const std::vector<std::string> kWindowOthers = {"create",
                                                "center",
                                                "request_user_attention",
                                                "set_enabled",
                                                "set_resizable",
                                                "set_maximizable",
                                                "set_minimizable",
                                                "set_closable",
                                                "set_title",
                                                "maximize",
                                                "unmaximize",
                                                "minimize",
                                                "unminimize",
                                                "show",
                                                "hide",
                                                "close",
                                                "destroy",
                                                "set_decorations",
                                                "set_shadow",
                                                "set_effects",
                                                "set_always_on_top",
                                                "set_always_on_bottom",
                                                "set_visible_on_all_workspaces",
                                                "set_content_protected",
                                                "set_size",
                                                "set_min_size",
                                                "set_max_size",
                                                "set_size_constraints",
                                                "set_position",
                                                "set_fullscreen",
                                                "set_simple_fullscreen",
                                                "set_focus",
                                                "set_focusable",
                                                "set_skip_taskbar",
                                                "set_cursor_grab",
                                                "set_cursor_visible",
                                                "set_cursor_icon",
                                                "set_cursor_position",
                                                "set_ignore_cursor_events",
                                                "start_dragging",
                                                "start_resize_dragging",
                                                "set_progress_bar",
                                                "set_badge_count",
                                                "set_badge_label",
                                                "set_overlay_icon",
                                                "set_icon",
                                                "set_title_bar_style",
                                                "set_theme",
                                                "toggle_maximize",
                                                "set_background_color"};

}  // namespace

// Builds a new list on each call. The order of the manifests matters only if two share a name,
// since the lookup takes the first.
std::vector<PermissionManifest> permission_manifests() {
    std::vector<PermissionManifest> manifests;
    // Has no commands of its own. Its default set holds full references, so "core:default" expands
    // into the default sets of nine other namespaces.
    manifests.push_back({"core",
                         {"core:path:default", "core:event:default", "core:window:default",
                          "core:webview:default", "core:app:default", "core:image:default",
                          "core:resources:default", "core:menu:default", "core:tray:default"},
                         {}});
    // The second list is outside the default set: "app_hide", for example, needs
    // "core:app:allow-app-hide" in a capability.
    manifests.push_back(
        commands_manifest("core:app",
                          {"version", "name", "shell_version", "identifier", "bundle_type",
                           "register_listener", "remove_listener", "supports_multiple_windows"},
                          {"app_show", "app_hide", "default_window_icon", "set_app_theme",
                           "set_dock_visibility", "fetch_data_store_identifiers", "remove_data_store"}));
    // With the second list empty, the default set allows the whole namespace. The same holds for
    // the other manifests below that pass an empty list.
    manifests.push_back(commands_manifest("core:event", {"listen", "unlisten", "emit", "emit_to"}, {}));
    manifests.push_back(
        commands_manifest("core:image", {"new", "from_bytes", "from_path", "rgba", "size"}, {}));
    manifests.push_back(commands_manifest("core:menu",
                                          {"new",
                                           "append",
                                           "prepend",
                                           "insert",
                                           "remove",
                                           "remove_at",
                                           "items",
                                           "get",
                                           "popup",
                                           "create_default",
                                           "set_as_app_menu",
                                           "set_as_window_menu",
                                           "text",
                                           "set_text",
                                           "is_enabled",
                                           "set_enabled",
                                           "set_accelerator",
                                           "set_as_windows_menu_for_nsapp",
                                           "set_as_help_menu_for_nsapp",
                                           "is_checked",
                                           "set_checked",
                                           "set_icon"},
                                          {}));
    manifests.push_back(commands_manifest("core:path",
                                          {"resolve_directory", "resolve", "normalize", "join", "dirname",
                                           "extname", "basename", "is_absolute"},
                                          {}));
    manifests.push_back(commands_manifest("core:resources", {"close"}, {}));
    manifests.push_back(
        commands_manifest("core:tray",
                          {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip",
                           "set_title", "set_visible", "set_temp_dir_path", "set_icon_as_template",
                           "set_icon_with_as_template", "set_show_menu_on_left_click"},
                          {}));
    // internal_toggle_devtools is among the defaults, so "core:default" allows it; main_capability
    // takes it back with a deny reference.
    manifests.push_back(commands_manifest(
        "core:webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"},
        {"create_webview", "create_webview_window", "webview_close", "set_webview_size",
         "set_webview_position", "set_webview_focus", "set_webview_zoom", "webview_hide", "webview_show",
         "print", "reparent", "clear_all_browsing_data", "set_webview_background_color"}));
    manifests.push_back(commands_manifest("core:window", kWindowDefaults, kWindowOthers));

    auto dialog = commands_manifest("dialog", {"message", "save", "open"}, {});
    // Asking and confirming are no commands of their own here: both permissions allow "message",
    // under the same key as "allow-message". Granted beside the default set for the same window,
    // they add nothing.
    dialog.permissions.push_back({"allow-ask", {"message"}, {}, {}});
    dialog.permissions.push_back({"allow-confirm", {"message"}, {}, {}});
    manifests.push_back(std::move(dialog));

    auto opener = commands_manifest("opener", {"open_url", "reveal_item_in_dir"}, {"open_path"});
    // Names no command, so by itself it permits no call. It only supplies the patterns that
    // url_in_scope reads for "opener".
    opener.permissions.push_back(
        {"allow-default-urls", {}, {}, {"mailto:*", "tel:*", "http://*", "https://*"}});
    // Makes "opener:default" bring the URL patterns along with the commands. Without it that
    // reference would leave the plugin with no scope, and url_in_scope would answer false for any
    // URL.
    opener.default_set.push_back("allow-default-urls");
    manifests.push_back(std::move(opener));

    manifests.push_back(
        commands_manifest("updater", {"check", "download", "download_and_install", "install"}, {}));
    // The program's own: the page calls off a request whose fetch it aborted.
    manifests.push_back(commands_manifest("kestrova-http", {"cancel_request"}, {}));
    return manifests;
}

// Window names are glob patterns; "main" has no star, so it matches that label alone. The place of
// the deny reference in the list is of no importance, because denials go to a separate map that is
// read first. "opener:allow-open-path" is listed since open_path is outside the opener's default
// set.
Capability main_capability() {
    return {"main-capability",
            {"main"},
            ExecutionContext::Local,
            {"core:default", "core:window:allow-close", "core:window:allow-minimize",
             "core:window:allow-show", "core:window:allow-start-dragging",
             "core:window:allow-start-resize-dragging", "core:window:allow-toggle-maximize",
             "core:window:allow-set-background-color", "core:webview:deny-internal-toggle-devtools",
             "dialog:default", "opener:default", "opener:allow-open-path", "updater:default",
             "kestrova-http:default"}};
}

// For example, "core:window" and "close" give "plugin:window|close". Keys passed to
// check_plugin_command must have this form, with the command's underscores kept.
std::string plugin_command_key(std::string_view permission_namespace, std::string_view command) {
    return "plugin:" + std::string(plugin_of(permission_namespace)) + "|" + std::string(command);
}

AccessList resolve_access(std::span<const PermissionManifest> manifests,
                          std::span<const Capability> capabilities) {
    AccessList access;
    // The pointer leads into the caller's manifests and is used only during this call.
    auto find_manifest = [&](std::string_view name) -> const PermissionManifest* {
        for (const auto& manifest : manifests) {
            if (manifest.name == name) return &manifest;
        }
        return nullptr;
    };
    for (const auto& capability : capabilities) {
        // One set for each capability: a second capability may hold the same reference for other
        // windows or another context, and must be expanded again.
        std::set<std::string> seen;
        // A std::function, because the lambda has to call itself to follow default sets.
        std::function<void(const std::string&)> grant = [&](const std::string& reference) {
            // Also ends the recursion if default sets refer to each other in a circle.
            if (!seen.insert(reference).second) return;
            // The last colon divides the reference, as the namespace may hold one itself:
            // "core:window:allow-close" gives "core:window" and "allow-close".
            const std::size_t colon = reference.rfind(':');
            if (colon == std::string::npos) return;
            const std::string ns = reference.substr(0, colon);
            const std::string name = reference.substr(colon + 1);
            const PermissionManifest* manifest = find_manifest(ns);
            // An unknown namespace adds nothing and reports nothing, as does an unknown permission
            // below. References, denials included, must match the manifests' spelling exactly.
            if (manifest == nullptr) return;
            if (name == "default") {
                for (const auto& entry : manifest->default_set) {
                    // "allow-emit" in the default set of "core:event" becomes
                    // "core:event:allow-emit"; an entry that has a colon is already a full
                    // reference.
                    grant(entry.find(':') == std::string::npos ? ns + ":" + entry : entry);
                }
                return;
            }
            auto it = std::find_if(manifest->permissions.begin(), manifest->permissions.end(),
                                   [&](const Permission& p) { return p.name == name; });
            if (it == manifest->permissions.end()) return;
            // Adds a grant for each pairing of window pattern and command. A denial is stored
            // beside the allowance and does not erase it; check_plugin_command settles which one
            // counts.
            for (const auto& window : capability.windows) {
                const Grant g{window, capability.context};
                for (const auto& command : it->allow)
                    add_unique(access.allowed[plugin_command_key(ns, command)], g);
                for (const auto& command : it->deny)
                    add_unique(access.denied[plugin_command_key(ns, command)], g);
            }
            if (!it->url_scope.empty()) {
                // Kept by plugin alone, with neither window nor context: patterns granted by one
                // capability hold for that plugin wherever url_in_scope is asked.
                auto& scope = access.global_scopes[std::string(plugin_of(ns))];
                for (const auto& url : it->url_scope) add_unique(scope, url);
            }
        };
        for (const auto& reference : capability.permissions) grant(reference);
    }
    return access;
}

// Only "*" is special; it matches a run of any characters, slashes and the empty run included. For
// "a*bc" and "abbc", the star first takes nothing, "b" matches, then "c" meets "b" and fails. The
// star now takes the first "b", and "bc" matches the rest.
bool glob_match(std::string_view pattern, std::string_view text) {
    // `star` is the place of the latest star in the pattern, npos until one is met; `resume` is
    // where in the text the part after it was last tried.
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        // Tested before the plain comparison, so a star in the pattern stays a wildcard even where
        // the text holds a star too.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // Gives the latest star one more character and tries the rest of the pattern again.
            // `resume` grows with each retry, so the loop ends.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The text is used up, so the pattern must be as well, apart from stars: "mailto:*" matches
    // "mailto:", but "main" does not match "mai".
    return p == pattern.size();
}

// Nothing means the command may run; otherwise the text gives the reason for refusing it.
std::optional<std::string> check_plugin_command(const AccessList& access, std::string_view key,
                                                std::string_view window_label, ExecutionContext context) {
    // Window and context must fit within the same grant; a fitting window in one and a fitting
    // context in another do not add up.
    auto applies = [&](const std::vector<Grant>& grants) {
        return std::any_of(grants.begin(), grants.end(), [&](const Grant& g) {
            return g.context == context && glob_match(g.window, window_label);
        });
    };
    const std::string where = " on window \"" + std::string(window_label) + "\"";
    // Read before the allowances, so a denial wins: "plugin:webview|internal_toggle_devtools" is
    // refused on "main" although the default set allows it.
    if (auto it = access.denied.find(key); it != access.denied.end() && applies(it->second)) {
        return std::string(key) + " denied" + where;
    }
    if (auto it = access.allowed.find(key); it != access.allowed.end() && applies(it->second)) {
        return std::nullopt;
    }
    // Reached for an unknown key as well as for a known one whose grants name other windows or
    // another context.
    return std::string(key) + " not allowed" + where;
}

bool url_in_scope(const AccessList& access, std::string_view plugin, std::string_view url) {
    auto it = access.global_scopes.find(plugin);
    if (it == access.global_scopes.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const std::string& pattern) { return glob_match(pattern, url); });
}

}  // namespace kestrova
