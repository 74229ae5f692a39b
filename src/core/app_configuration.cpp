/*
 * Builds the application's configuration in code: product facts from the build settings, the main
 * window, the content security policy, the updater settings, the resolved access rules and a drawn
 * icon. build_app_configuration puts it together, calling configured_csp and default_window_icon
 * for their parts. Afterwards window looks up a window's settings by label.
 */
#include "core/app_configuration.hpp"

#include <cmath>

#include "kestrova/app_configuration_settings.hpp"
#include "kestrova/build_settings.hpp"

namespace kestrova {

// Returns the first match, or null if no window has the label. The pointer refers into the windows
// vector, so it is valid only while that vector stays unchanged.
const WindowConfig* AppConfiguration::window(std::string_view label) const {
    for (const auto& config : windows) {
        if (config.label == label) return &config;
    }
    return nullptr;
}

std::string configured_csp() {
    const std::string dev_http = "http://" + std::string(kDevServerHostPort);
    const std::string dev_ws = "ws://" + std::string(kDevServerHostPort);
    std::string local_origins;
    for (const auto host : kShellLocalHosts) {
        local_origins += " http://" + std::string(host) + " https://" + std::string(host);
    }
    return "default-src 'self'; "
           "script-src 'self' 'unsafe-inline' 'unsafe-eval' https: " +
           dev_http +
           "; "
           "style-src 'self' 'unsafe-inline' https:; "
           "font-src 'self' https: data:; "
           "img-src 'self' data: blob: https:; "
           "media-src 'self' blob: https:; "
           "frame-src 'self' https: blob: data: about:; "
           "child-src 'self' https: blob: data: about:; "
           "connect-src 'self' ipc:" +
           local_origins + " " + dev_http + " " + dev_ws +
           " https: wss:; "
           "worker-src 'self' blob: https:";
}

// Produces rows from top to bottom with four bytes per pixel: red, green, blue and an opaque
// alpha.
WindowIcon default_window_icon() {
    // A white shield on the window colour: flat top, straight sides, tapering to a point.
    constexpr int n = WindowIcon::kSize;
    WindowIcon icon;
    icon.rgba.reserve(n * n * 4);
    for (int y = 0; y < n; ++y) {
        double half_width = 0;
        if (y >= 4 && y < 17) half_width = 11;
        // The taper narrows from the first row: y = 17 gives about 10.2 and y = 28 about 0.8. Rows
        // outside both ranges keep zero and stay background.
        if (y >= 17 && y < 29) half_width = 11.0 * (1.0 - (y - 16) / 13.0);
        for (int x = 0; x < n; ++x) {
            // Adding 0.5 measures from the pixel's centre. With an even n, a half width of 11
            // covers 22 pixels, evenly about the middle.
            const bool inside = std::abs(x + 0.5 - n / 2.0) < half_width;
            const std::uint8_t shade = inside ? 255 : 18;
            icon.rgba.insert(icon.rgba.end(), {shade, shade, shade, 255});
        }
    }
    return icon;
}

AppConfiguration build_app_configuration() {
    AppConfiguration config;
    config.product_name = std::string(build::kProductName);
    config.version = std::string(build::kVersion);
    config.identifier = std::string(build::kIdentifier);
    config.description = std::string(build::kDescription);
    config.authors = std::string(build::kAuthors);
    config.frontend_dist = "../dist";
    config.dev_url = "http://" + std::string(kDevServerHostPort);
    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/icon.ico", "icons/icon.png"};

    WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Kestrova";
    main.width = 1920;
    main.height = 1080;
    main.min_width = 1280;
    main.min_height = 720;
    main.centered = true;
    main.decorations = false;
    // The same 18 is the icon's background shade, so change both together.
    main.background_color = Rgba{18, 18, 18, 255};
    main.user_agent =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/192.0.0.0 Safari/537.36";
    // The window is moved away here, so main must not be read after this line.
    config.windows.push_back(std::move(main));

    config.csp = configured_csp();
    config.updater.endpoints = {std::string(build::kUpdateEndpoint)};
    config.updater.pubkey = std::string(build::kUpdaterPubkey);
    config.updater.windows_install_mode = "quiet";

    const auto manifests = permission_manifests();
    const Capability capabilities[] = {main_capability()};
    config.access = resolve_access(manifests, capabilities);
    // Without an opener entry the URL scope keeps its default value.
    if (auto it = config.access.global_scopes.find("opener"); it != config.access.global_scopes.end()) {
        config.opener_url_scope = it->second;
    }
    config.default_icon = default_window_icon();
    return config;
}

}  // namespace kestrova
