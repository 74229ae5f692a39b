/*
 * Pins the built-in application settings to their expected values: identity, main window, updater,
 * opener and default icon. Each test builds its own copy, so a deliberate change to a setting has
 * to be made here as well.
 */
#include "core/app_configuration.hpp"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

TEST(AppConfiguration, IdentityAndMainWindow) {
    const AppConfiguration config = build_app_configuration();
    EXPECT_EQ(config.product_name, "Kestrova");
    EXPECT_EQ(config.version, "2.0.7");
    EXPECT_EQ(config.identifier, "com.kestrova.app");
    ASSERT_EQ(config.windows.size(), 1u);
    const WindowConfig* main = config.window("main");
    // An assertion, so that a missing window ends the test before the pointer is used below.
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(config.window("other"), nullptr);
    EXPECT_EQ(main->url, "index.html");
    EXPECT_EQ(main->title, "Kestrova");
    EXPECT_EQ(std::pair(main->width, main->height), std::pair(1920, 1080));
    EXPECT_EQ(std::pair(main->min_width, main->min_height), std::pair(1280, 720));
    EXPECT_FALSE(main->max_size.has_value());
    EXPECT_TRUE(main->centered);
    EXPECT_FALSE(main->decorations);
    EXPECT_EQ(main->background_color, (Rgba{18, 18, 18, 255}));
    // Only the length and the beginning are pinned, so an edit that keeps both is not noticed
    // here.
    EXPECT_EQ(main->user_agent.size(), 111u);
    EXPECT_TRUE(main->user_agent.starts_with("Mozilla/5.0 (Windows NT 10.0; Win64; x64)"));
    EXPECT_TRUE(main->resizable && main->closable && main->minimizable && main->maximizable);
    EXPECT_FALSE(main->fullscreen || main->maximized || main->transparent || main->always_on_top);
}

TEST(AppConfiguration, UpdaterAndOpenerSettings) {
    const AppConfiguration config = build_app_configuration();
    ASSERT_EQ(config.updater.endpoints.size(), 1u);
    EXPECT_TRUE(config.updater.endpoints[0].starts_with("https://"));
    EXPECT_TRUE(config.updater.endpoints[0].ends_with("/desktop/latest.json"));
    EXPECT_EQ(config.updater.windows_install_mode, "quiet");
    EXPECT_EQ(config.opener_url_scope,
              (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST(AppConfiguration, DefaultIconIsAnOpaqueShieldOnTheWindowColour) {
    const WindowIcon icon = default_window_icon();
    // 4096 bytes are 32 * 32 pixels of four bytes each.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    auto pixel = [&](int x, int y) {
        // Pixels are stored row by row, so with a side of 32 pixel (16, 10) starts at (10 * 32 +
        // 16) * 4 = 1344.
        const auto at = static_cast<std::size_t>((y * WindowIcon::kSize + x) * 4);
        return std::array<std::uint8_t, 4>{icon.rgba[at], icon.rgba[at + 1], icon.rgba[at + 2],
                                           icon.rgba[at + 3]};
    };
    // Starts at 3 and steps by 4 to visit the alpha bytes alone.
    for (std::size_t i = 3; i < icon.rgba.size(); i += 4) ASSERT_EQ(icon.rgba[i], 255);
    EXPECT_EQ(pixel(16, 10), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    // Opposite corners have the same colour as the main window's background.
    EXPECT_EQ(pixel(0, 0), (std::array<std::uint8_t, 4>{18, 18, 18, 255}));
    EXPECT_EQ(pixel(31, 31), (std::array<std::uint8_t, 4>{18, 18, 18, 255}));
}

}  // namespace
}  // namespace kestrova
