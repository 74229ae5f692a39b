/*
 * Checks how permission manifests and capabilities resolve into an access list, and how plugin
 * commands, URLs and glob patterns are judged against it. The fixture tests run on the list that
 * build_app_configuration() produces, so a change to the configured grants shows up here; the last
 * two tests bring their own small inputs. check_plugin_command() returns an optional refusal text,
 * so an empty result means that the command may run.
 */
#include "core/permissions.hpp"

#include <gtest/gtest.h>

#include "core/app_configuration.hpp"

namespace kestrova {
namespace {

class MainPermissions : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so every test resolves its own list
    // and none sees changes made by another.
    AccessList access = build_app_configuration().access;
};

TEST_F(MainPermissions, PluginCommandsOfTheMainWindow) {
    struct Case {
        std::string_view key;
        bool allowed;
    };
    // A key is made of the plugin name, a bar and the command. The bare "plugin:window" has no
    // command part and must be refused instead of counting as a grant for the whole plugin.
    const Case cases[] = {
        // What the page uses.
        {"plugin:window|is_maximized", true},
        {"plugin:window|minimize", true},
        {"plugin:window|toggle_maximize", true},
        {"plugin:window|close", true},
        {"plugin:window|start_dragging", true},
        {"plugin:window|start_resize_dragging", true},
        {"plugin:window|set_background_color", true},
        {"plugin:event|listen", true},
        {"plugin:event|unlisten", true},
        // Default sets and plugin grants.
        {"plugin:window|internal_toggle_maximize", true},
        {"plugin:app|version", true},
        {"plugin:path|join", true},
        {"plugin:tray|set_title", true},
        {"plugin:dialog|message", true},
        {"plugin:opener|open_path", true},
        {"plugin:opener|reveal_item_in_dir", true},
        {"plugin:updater|download_and_install", true},
        // Outside the granted set.
        {"plugin:window|set_title", false},
        {"plugin:window|set_size", false},
        {"plugin:window|maximize", false},
        {"plugin:webview|create_webview", false},
        {"plugin:app|app_hide", false},
        {"plugin:shell|execute", false},
        {"plugin:window", false},
        // Allowed by the webview default set, denied by the capability.
        {"plugin:webview|internal_toggle_devtools", false},
    };
    for (const auto& c : cases) {
        const auto refusal = check_plugin_command(access, c.key, "main", ExecutionContext::Local);
        // A refusal means "not allowed", hence the negation. value_or("") puts the refusal text
        // into the failure message when a command that should pass is turned down.
        EXPECT_EQ(!refusal.has_value(), c.allowed) << c.key << " " << refusal.value_or("");
    }
}

TEST_F(MainPermissions, RefusalTexts) {
    // An empty optional never equals a text, so these comparisons also prove the refusal itself.
    // "not allowed" stands for a missing grant, "denied" for an explicit deny entry.
    EXPECT_EQ(check_plugin_command(access, "plugin:window|set_title", "main", ExecutionContext::Local),
              "plugin:window|set_title not allowed on window \"main\"");
    EXPECT_EQ(check_plugin_command(access, "plugin:webview|internal_toggle_devtools", "main",
                                   ExecutionContext::Local),
              "plugin:webview|internal_toggle_devtools denied on window \"main\"");
}

// Both calls take a command that is granted to main and the local page and change one thing, the
// window label or the context, so the refusal can only come from that.
TEST_F(MainPermissions, GrantsHoldOnlyForMainAndTheLocalPage) {
    EXPECT_TRUE(
        check_plugin_command(access, "plugin:window|close", "other", ExecutionContext::Local).has_value());
    EXPECT_TRUE(
        check_plugin_command(access, "plugin:window|close", "main", ExecutionContext::Remote).has_value());
}

TEST_F(MainPermissions, ResolvedListsHoldTheGrantedSet) {
    // The exact count makes any added or dropped grant fail here, so this number has to move
    // together with the configuration.
    EXPECT_EQ(access.allowed.size(), 110u);
    EXPECT_EQ(access.allowed.at("plugin:kestrova-http|cancel_request"),
              (std::vector<Grant>{{"main", ExecutionContext::Local}}));
    // ASSERT stops the test on an empty map, where the begin() below could not be dereferenced.
    ASSERT_EQ(access.denied.size(), 1u);
    EXPECT_EQ(access.denied.begin()->first, "plugin:webview|internal_toggle_devtools");
    EXPECT_EQ(access.allowed.at("plugin:window|close"),
              (std::vector<Grant>{{"main", ExecutionContext::Local}}));
}

TEST_F(MainPermissions, OpenerUrlScope) {
    EXPECT_EQ(access.global_scopes.at("opener"),
              (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
    struct Case {
        std::string_view url;
        bool in_scope;
    };
    const Case cases[] = {{"https://example.org/x", true},
                          {"http://example.org", true},
                          {"mailto:someone@example.org", true},
                          {"tel:+123", true},
                          {"file:///etc/passwd", false},
                          {"ftp://example.org", false},
                          {"javascript:alert(1)", false},
                          {"HTTPS://example.org", false},
                          {"", false}};
    for (const auto& c : cases) EXPECT_EQ(url_in_scope(access, "opener", c.url), c.in_scope) << c.url;
    // A URL that passes for opener is refused for dialog: scopes are looked up per plugin.
    EXPECT_FALSE(url_in_scope(access, "dialog", "https://example.org"));
}

TEST(Permissions, DenyWinsAndDefaultsExpandAcrossNamespaces) {
    // The default of "core" points to the default of "core:window", which in turn names
    // allow-title. allow-close is declared but nothing refers to it, so close must stay ungranted.
    const std::vector<PermissionManifest> manifests = {
        {"core", {"core:window:default"}, {}},
        {"core:window",
         {"allow-title"},
         {{"allow-title", {"title"}, {}, {}},
          {"deny-title", {}, {"title"}, {}},
          {"allow-close", {"close"}, {}, {}}}},
    };
    // "core:nope:x" names an unknown manifest and must not keep the other entries from being
    // resolved.
    const std::vector<Capability> capabilities = {
        {"c", {"main"}, ExecutionContext::Local, {"core:default", "core:window:deny-title", "core:nope:x"}}};
    const AccessList access = resolve_access(manifests, capabilities);
    // The deny entry does not take title out of the allowed list; it wins later, when the command
    // is checked.
    EXPECT_TRUE(access.allowed.contains("plugin:window|title"));
    EXPECT_FALSE(access.allowed.contains("plugin:window|close"));
    EXPECT_EQ(check_plugin_command(access, "plugin:window|title", "main", ExecutionContext::Local),
              "plugin:window|title denied on window \"main\"");
}

TEST(Permissions, GlobMatching) {
    struct Case {
        std::string_view pattern;
        std::string_view text;
        bool match;
    };
    // A star may stand for no characters, and text without a star must match in full, so "main"
    // rejects "main2". In "axxbyyc" the two stars of "a*b*c" take "xx" and "yy"; "axxbyy" fails
    // for lack of the final c.
    const Case cases[] = {{"*", "", true},
                          {"main", "main", true},
                          {"main", "main2", false},
                          {"ma*", "main", true},
                          {"*n", "main", true},
                          {"a*b*c", "axxbyyc", true},
                          {"a*b*c", "axxbyy", false},
                          {"https://*", "https://", true},
                          {"https://*", "http://x", false}};
    for (const auto& c : cases)
        EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

}  // namespace
}  // namespace kestrova
