#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/permissions.hpp"
#include "core/window_port.hpp"

namespace kestrova {

struct WindowConfig {
    std::string label;
    std::string url;  // page of the embedded files
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    std::optional<std::pair<int, int>> max_size;
    bool centered = false;
    bool decorations = true;
    Rgba background_color;
    std::string user_agent;
    bool visible = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool focus = true;
    bool focusable = true;
    bool shadow = true;
    bool drag_drop = true;
    bool link_preview = true;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool content_protected = false;
    bool incognito = false;
    bool browser_extensions = false;
    bool zoom_hotkeys = false;
    bool scripts_disabled = false;
};

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string pubkey;  // base64 of a minisign public-key file; empty when the build set none
    std::string windows_install_mode;
};

// The default window icon: 32 x 32 RGBA pixels, rows top to bottom.
struct WindowIcon {
    static constexpr int kSize = 32;
    std::vector<std::uint8_t> rgba;
};

struct AppConfiguration {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string description;
    std::string authors;
    std::string frontend_dist;  // relative to the configuration folder
    std::string dev_url;
    std::vector<std::string> bundle_icons;
    std::vector<WindowConfig> windows;
    std::string csp;
    UpdaterConfig updater;
    std::vector<std::string> opener_url_scope;
    AccessList access;
    WindowIcon default_icon;

    const WindowConfig* window(std::string_view label) const;
};

// The shell's local origins the page's connect-src names (IPC, asset and application protocols).
inline constexpr std::array<std::string_view, 3> kShellLocalHosts = {"ipc.localhost", "asset.localhost",
                                                                     "kestrova.localhost"};
inline constexpr std::string_view kDevServerHostPort = "localhost:1420";

// The page's content-security policy as configured (before page hashes and nonces are added).
std::string configured_csp();

// The whole build-time configuration. Called once at start-up on its own thread.
AppConfiguration build_app_configuration();

WindowIcon default_window_icon();

}  // namespace kestrova
