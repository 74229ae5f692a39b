/*
 * Grabs the root window of an X display into a plain pixel buffer, cuts regions out of it and
 * encodes images as PNG with zlib. The capture reduces the server's own pixel layout to 0xRRGGBB,
 * so cropping and saving need neither X nor its channel masks. Saving builds the whole PNG in
 * memory, chunk by chunk, before it opens the output file. The steps share no state beyond the
 * image passed between them.
 */
#include "ui_screenshot.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

namespace kestrova::e2e {
namespace {

// PNG integers are big-endian, so the highest byte goes first: 258 becomes 00 00 01 02.
void put_u32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>((v >> shift) & 0xFF));
}

// The length field counts the data alone, while the CRC covers type and data but not the length.
// Gathering both in body lets one crc32 call do it; for the empty IEND chunk the length is 0 and
// the CRC runs over the four type bytes. `type` must have at least four characters.
void put_chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<unsigned char> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put_u32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// XDestroyImage is a macro, so it cannot be a deleter by itself.
struct ImageFree {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

// Counts the zero bits below the mask's lowest set bit: 0xFF00 gives 8. The test for 0 keeps an
// empty mask from looping forever and gives it a shift of 0.
int shift_of(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1UL) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

}  // namespace

std::filesystem::path artifact_dir() {
    const char* dir = std::getenv("KESTROVA_E2E_ARTIFACTS");
    // A variable that is set but empty counts as unset.
    return dir != nullptr && *dir != '\0' ? std::filesystem::path(dir) : std::filesystem::current_path();
}

std::expected<ScreenImage, std::string> capture_screen() {
    // A null name makes Xlib take the display from DISPLAY. The handle is declared before the
    // image, so the connection closes after the image is freed.
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display) return std::unexpected("no X display");
    const Window root = DefaultRootWindow(display.get());
    XWindowAttributes attributes{};
    XGetWindowAttributes(display.get(), root, &attributes);
    std::unique_ptr<XImage, ImageFree> image(
        XGetImage(display.get(), root, 0, 0, static_cast<unsigned>(attributes.width),
                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap));
    if (!image) return std::unexpected("XGetImage failed");

    ScreenImage screen;
    screen.width = static_cast<std::uint32_t>(image->width);
    screen.height = static_cast<std::uint32_t>(image->height);
    screen.pixels.reserve(static_cast<std::size_t>(screen.width) * screen.height);
    const int red_shift = shift_of(image->red_mask);
    const int green_shift = shift_of(image->green_mask);
    const int blue_shift = shift_of(image->blue_mask);
    for (std::uint32_t y = 0; y < screen.height; ++y) {
        for (std::uint32_t x = 0; x < screen.width; ++x) {
            // XGetPixel hides the image's byte order and bits per pixel; only the channel masks
            // are left to apply. With a red mask of 0xFF0000, pixel 0x123456 gives (0x120000 >>
            // 16) = 0x12.
            const unsigned long pixel = XGetPixel(image.get(), static_cast<int>(x), static_cast<int>(y));
            const auto red = static_cast<std::uint32_t>((pixel & image->red_mask) >> red_shift);
            const auto green = static_cast<std::uint32_t>((pixel & image->green_mask) >> green_shift);
            const auto blue = static_cast<std::uint32_t>((pixel & image->blue_mask) >> blue_shift);
            screen.pixels.push_back((red << 16) | (green << 8) | blue);
        }
    }
    return screen;
}

ScreenImage crop(const ScreenImage& image, int left, int top, int width, int height) {
    ScreenImage out;
    // The origin is clamped first because the size limits below subtract it: they stay at 0 or
    // above, as std::clamp needs. In an image 100 wide, left 90 and width 50 give a width of 10. A
    // negative left moves to 0 without shortening the width.
    left = std::clamp(left, 0, static_cast<int>(image.width));
    top = std::clamp(top, 0, static_cast<int>(image.height));
    out.width = static_cast<std::uint32_t>(std::clamp(width, 0, static_cast<int>(image.width) - left));
    out.height = static_cast<std::uint32_t>(std::clamp(height, 0, static_cast<int>(image.height) - top));
    out.pixels.reserve(std::size_t{out.width} * out.height);
    for (std::uint32_t y = 0; y < out.height; ++y) {
        for (std::uint32_t x = 0; x < out.width; ++x) {
            out.pixels.push_back(image.at(static_cast<std::uint32_t>(left) + x, static_cast<std::uint32_t>(top) + y));
        }
    }
    return out;
}

std::string save_png(const ScreenImage& image, const std::filesystem::path& file) {
    const std::uint32_t width = image.width;
    const std::uint32_t height = image.height;
    std::vector<unsigned char> raw;
    // Each row takes one filter byte plus three bytes per pixel, so a row of 2 pixels takes 7.
    raw.reserve((width * 3 + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t rgb = image.at(x, y);
            raw.push_back(static_cast<unsigned char>(rgb >> 16));
            raw.push_back(static_cast<unsigned char>(rgb >> 8));
            raw.push_back(static_cast<unsigned char>(rgb));
        }
    }
    // packed_size goes in as the buffer's capacity and comes back as the bytes used, hence the
    // resize after compression; without it the IDAT chunk would carry unused bytes.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) {
        return "compression failed";
    }
    packed.resize(packed_size);

    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    put_u32(header, width);
    put_u32(header, height);
    // After the bit depth 8 and colour type 2 come compression method, filter method and
    // interlacing, all 0.
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", packed);
    put_chunk(png, "IEND", {});

    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return out ? std::string() : "cannot write " + file.string();
}

}  // namespace kestrova::e2e
