#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// One permission of a namespace: the commands it allows or denies and the scope entries it carries.
struct Permission {
    std::string name;
    std::vector<std::string> allow;
    std::vector<std::string> deny;
    std::vector<std::string> url_scope;
};

// A permission namespace ("core:window", "opener", ...): its permissions and its default set, which
// may also name sets of other namespaces ("core:path:default").
struct PermissionManifest {
    std::string name;
    std::vector<std::string> default_set;
    std::vector<Permission> permissions;
};

enum class ExecutionContext { Local, Remote };

// Who a grant applies to: a window label pattern and the kind of page.
struct Grant {
    std::string window;
    ExecutionContext context = ExecutionContext::Local;
    bool operator==(const Grant&) const = default;
};

// The permissions granted to windows, each written "<namespace>:<permission>".
struct Capability {
    std::string identifier;
    std::vector<std::string> windows;
    ExecutionContext context = ExecutionContext::Local;
    std::vector<std::string> permissions;
};

// The resolved lists: command key ("plugin:window|close") -> grants.
struct AccessList {
    std::map<std::string, std::vector<Grant>, std::less<>> allowed;
    std::map<std::string, std::vector<Grant>, std::less<>> denied;
    std::map<std::string, std::vector<std::string>, std::less<>> global_scopes;  // plugin -> url patterns
};

// The namespaces of the shell core and its plugins (13), and the program's own "kestrova-http".
std::vector<PermissionManifest> permission_manifests();

// The one capability the program grants: the window "main", local page.
Capability main_capability();

// Expands the capabilities against the manifests. A reference that names no known permission is
// ignored (the build's data is fixed, so this only guards edits).
AccessList resolve_access(std::span<const PermissionManifest> manifests,
                          std::span<const Capability> capabilities);

// "plugin:<namespace without core:>|<command>".
std::string plugin_command_key(std::string_view permission_namespace, std::string_view command);

// Nothing when the command may run; otherwise the shell's plain-text refusal.
std::optional<std::string> check_plugin_command(const AccessList& access, std::string_view key,
                                                std::string_view window_label, ExecutionContext context);

// Glob with '*' as "any run of characters".
bool glob_match(std::string_view pattern, std::string_view text);

// Whether a URL is inside a plugin's scope (the opener's "mailto:*", "https://*", ...).
bool url_in_scope(const AccessList& access, std::string_view plugin, std::string_view url);

}  // namespace kestrova
