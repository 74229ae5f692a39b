#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrova::e2e {

// The whole X screen (the Xvfb display of the test) as 8-bit RGB pixels, 0xRRGGBB each.
struct ScreenImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(std::uint32_t x, std::uint32_t y) const { return pixels[y * width + x]; }
};

// Answers the screen, or an error text.
std::expected<ScreenImage, std::string> capture_screen();

// The part of `image` from (left, top), width x height, clamped to the image.
ScreenImage crop(const ScreenImage& image, int left, int top, int width, int height);

// Writes the image as a PNG file; answers an error text, empty on success.
std::string save_png(const ScreenImage& image, const std::filesystem::path& file);

// Where end-to-end artifacts go: KESTROVA_E2E_ARTIFACTS, else the working folder.
std::filesystem::path artifact_dir();

}  // namespace kestrova::e2e
