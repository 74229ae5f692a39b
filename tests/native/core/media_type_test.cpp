/*
 * A single table checks how a media type is chosen from a path and the first bytes of its content.
 * A known extension decides, in any letter case; otherwise the content does, by signature, by
 * markup or as plain text, with "application/octet-stream" for the rest.
 */
#include "core/media_type.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestrova {
namespace {

TEST(MediaType, ByNameThenByContent) {
    struct Case {
        std::string_view path;
        // This owns its bytes, because some rows are built with an explicit length to keep NULs
        // that a plain literal would cut off. In the 16-byte RIFF row, four bytes of tag and four
        // of size put "WEBP" at offset 8.
        std::string content;
        std::string_view type;
    };
    const Case cases[] = {
        {"/index.html", "<!doctype html>", "text/html"},
        {"/assets/index-abc.js", "export {}", "text/javascript"},
        {"/assets/chunk.MJS", "export {}", "text/javascript"},
        {"/assets/index.css", "body{}", "text/css"},
        {"/icons/fonts/bootstrap-icons.woff2", "wOF2", "font/woff2"},
        {"/icons/fonts/bootstrap-icons.woff", "wOFF", "font/woff"},
        {"/public/bgs/wotlk.webp", "RIFF....WEBP", "image/webp"},
        {"/public/logo.svg", "<svg/>", "image/svg+xml"},
        {"/public/a.jpeg", "", "image/jpeg"},
        {"/favicon.ico", "", "image/vnd.microsoft.icon"},
        {"/manifest.json", "{}", "application/json"},
        // The name wins over the content.
        {"/assets/looks-like-png.js", "\x89PNG\r\n\x1a\n", "text/javascript"},
        // No useful extension: the content decides.
        {"/public/image", "\x89PNG\r\n\x1a\nrest", "image/png"},
        {"/public/photo", "\xff\xd8\xff\xe0", "image/jpeg"},
        {"/public/anim", "GIF89a", "image/gif"},
        {"/public/pic.bin2", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
        {"/module", std::string("\0asm\1\0\0\0", 8), "application/wasm"},
        {"/page", "  <!DOCTYPE HTML><html>", "text/html"},
        {"/drawing", "<?xml version=\"1.0\"?><svg></svg>", "image/svg+xml"},
        {"/font", "wOF2xxxx", "font/woff2"},
        {"/notes", "plain words", "text/plain"},
        {"/blob", std::string("\0\xfe\xff\x01", 4), "application/octet-stream"},
        {"/dir.d/file", "text", "text/plain"},  // a dot in a folder name is no extension
    };
    for (const auto& c : cases) EXPECT_EQ(media_type_for(c.path, c.content), c.type) << c.path;
}

}  // namespace
}  // namespace kestrova
