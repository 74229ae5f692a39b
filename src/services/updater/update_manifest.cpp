/*
 * Reads the update feed's JSON into a manifest and holds the naming rules that link a package to a
 * platform. Parsing checks structure only: version syntax, signatures and URLs are left to the
 * updater. platform_keys says which entries to look up, and package_kind_of_url tells what an
 * entry really delivers.
 */
#include "services/updater/update_manifest.hpp"

#include <expected>

#include "core/json.hpp"
#include "core/text.hpp"

namespace kestrova {

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view text) {
    json document;
    try {
        document = json::parse(text);
    } catch (const json::exception& error) {
        return std::unexpected(std::string("Invalid update manifest: ") + error.what());
    }
    // The object test must come first, as the lookups after it need an object.
    if (!document.is_object() || !document.contains("version") || !document["version"].is_string()) {
        return std::unexpected("Invalid update manifest: missing version");
    }
    UpdateManifest manifest;
    manifest.version = document["version"].get<std::string>();
    // Notes are optional: a value of another type is treated as none rather than as an error.
    if (auto notes = document.find("notes"); notes != document.end() && notes->is_string()) {
        manifest.notes = notes->get<std::string>();
    }
    auto platforms = document.find("platforms");
    if (platforms == document.end() || !platforms->is_object()) {
        return std::unexpected("Invalid update manifest: missing platforms");
    }
    // One malformed entry rejects the whole manifest, even when it belongs to another platform. An
    // empty platforms object passes here and shows up later as no package for this platform.
    for (const auto& [key, entry] : platforms->items()) {
        if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string() ||
            !entry.contains("signature") || !entry["signature"].is_string()) {
            return std::unexpected("Invalid update manifest: platform " + key + " needs url and signature");
        }
        manifest.platforms.emplace(key, UpdatePackage{entry["url"].get<std::string>(),
                                                      entry["signature"].get<std::string>()});
    }
    return manifest;
}

// For x86_64 installed as Deb this gives "linux-x86_64-deb", then "linux-x86_64". The order
// matters, because the updater takes the first entry that fits.
std::vector<std::string> platform_keys(std::string_view arch, std::optional<PackageKind> installed_as) {
    const std::string base = "linux-" + std::string(arch);
    std::vector<std::string> keys;
    if (installed_as) {
        switch (*installed_as) {
            case PackageKind::AppImage: keys.push_back(base + "-appimage"); break;
            case PackageKind::Deb: keys.push_back(base + "-deb"); break;
            case PackageKind::Rpm: keys.push_back(base + "-rpm"); break;
        }
    }
    // The plain key does not say which kind it holds, so the updater compares the kind from the
    // URL before using it.
    keys.push_back(base);
    return keys;
}

std::optional<PackageKind> package_kind_of_url(std::string_view url) {
    // The package type is named by the last path segment, before any query.
    url = url.substr(0, url.find_first_of("?#"));
    const std::string lower = ascii_lowercase(url);
    if (lower.ends_with(".appimage")) return PackageKind::AppImage;
    if (lower.ends_with(".deb")) return PackageKind::Deb;
    if (lower.ends_with(".rpm")) return PackageKind::Rpm;
    return std::nullopt;
}

}  // namespace kestrova
