/*
 * Chooses the MIME type of a file from its path and, failing that, from its bytes. The extension
 * is looked up in a fixed table first, and a hit wins without the content being read. A missing or
 * unlisted extension leads to the content checks, which run from exact signatures through markup
 * to plain text. The result views a string literal, so it outlives both arguments.
 */
#include "core/media_type.hpp"

#include <array>
#include <utility>

#include "core/text.hpp"

namespace kestrova {
namespace {

// Keys are in lower case and without the dot, because the lookup compares them with a lowercased
// extension. The array size must be raised along with a new entry.
constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kByExtension{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"cjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/vnd.microsoft.icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"txt", "text/plain"},
    {"xml", "application/xml"},
    {"wasm", "application/wasm"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"mp3", "audio/mpeg"},
}};

std::string_view sniff(std::string_view content) {
    auto starts = [&](std::string_view magic) { return content.starts_with(magic); };
    if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
    if (starts("\xff\xd8\xff")) return "image/jpeg";
    if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
    // RIFF is a container that other formats use too, so bytes 8 to 11 decide. The size test comes
    // first because substr throws when its start lies past the end.
    if (starts("RIFF") && content.size() >= 12 && content.substr(8, 4) == "WEBP") return "image/webp";
    if (starts("wOF2")) return "font/woff2";
    if (starts("wOFF")) return "font/woff";
    // The explicit length keeps the NUL bytes; built from the bare literal, the view would be
    // empty and match any content.
    if (starts(std::string_view("\0\0\1\0", 4))) return "image/vnd.microsoft.icon";
    if (starts(std::string_view("\0asm", 4))) return "application/wasm";
    std::size_t first = content.find_first_not_of(" \t\r\n");
    // Leading blanks are skipped and letter case is ignored for markup. The npos test covers
    // content that is empty or all blanks, where substr would throw.
    const std::string head =
        ascii_lowercase(first == std::string_view::npos ? std::string_view() : content.substr(first, 64));
    if (head.starts_with("<!doctype html") || head.starts_with("<html")) return "text/html";
    // After an XML declaration the root element may come late, so the whole content is searched.
    if (head.starts_with("<svg") || (head.starts_with("<?xml") && content.find("<svg") != content.npos)) {
        return "image/svg+xml";
    }
    if (is_valid_utf8(content)) return "text/plain";
    return "application/octet-stream";
}

}  // namespace

std::string_view media_type_for(std::string_view path, std::string_view content) {
    const std::size_t slash = path.rfind('/');
    // Dropping the directories keeps their dots out of the lookup: "a.b/readme" has no extension
    // and is sniffed.
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot + 1 < name.size()) {
        const std::string extension = ascii_lowercase(name.substr(dot + 1));
        for (const auto& [known, type] : kByExtension) {
            if (known == extension) return type;
        }
    }
    return sniff(content);
}

}  // namespace kestrova
