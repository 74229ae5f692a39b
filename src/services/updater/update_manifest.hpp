#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

enum class PackageKind { AppImage, Deb, Rpm };

// One downloadable package of a release: where it is and its minisign signature (the .minisig text).
struct UpdatePackage {
    std::string url;
    std::string signature;
};

// The feed's latest.json:
// {"version": "2.0.8", "notes": "…", "pub_date": "…",
//  "platforms": {"linux-x86_64-appimage": {"url": "https://…", "signature": "<.minisig text>"}, …}}
struct UpdateManifest {
    std::string version;
    std::optional<std::string> notes;
    std::map<std::string, UpdatePackage, std::less<>> platforms;
};

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view text);

// The platform keys this process accepts, most specific first.
std::vector<std::string> platform_keys(std::string_view arch, std::optional<PackageKind> installed_as);

std::optional<PackageKind> package_kind_of_url(std::string_view url);

}  // namespace kestrova
