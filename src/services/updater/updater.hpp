#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/updater/minisign.hpp"
#include "services/updater/semver.hpp"
#include "services/updater/update_manifest.hpp"

namespace kestrova {

// What the updater needs from the outside world; tests give fakes.
struct UpdaterPorts {
    // GET the feed; an error text on transport failure. `status` is the HTTP status.
    struct FeedResponse {
        long status = 0;
        std::string body;
    };
    std::function<std::expected<FeedResponse, std::string>(const std::string& url)> fetch_feed;
    // Streams the package; `on_data` gets each received chunk and the announced total length.
    using DataSink = std::function<void(std::span<const std::uint8_t>, std::optional<std::uint64_t> total)>;
    std::function<std::expected<void, std::string>(const std::string& url, const DataSink& on_data)> download;
    // A fresh folder only this user can read, removed by the caller.
    std::function<std::expected<std::filesystem::path, std::string>()> make_private_dir;
    // Installs the verified package file.
    std::function<std::expected<void, std::string>(const std::filesystem::path& package, PackageKind kind)> install;
};

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;  // base64 of the two-line minisign public-key file
    std::string current_version;
    std::vector<std::string> platform_keys;
    // How the running program was installed; only a package of that kind replaces it. Nothing for a
    // copy that is no installed package: it is told to update from its source.
    std::optional<PackageKind> installed_as;
};

struct AvailableUpdate {
    std::string version;
    std::optional<std::string> notes;
    UpdatePackage package;
    PackageKind kind = PackageKind::AppImage;
};

// The check's answer when a newer version exists but the running copy is no installed package.
std::string source_copy_notice(std::string_view version);

class Updater {
public:
    static std::expected<Updater, std::string> build(UpdaterSettings settings, UpdaterPorts ports);

    // Nothing when the feed announces no newer version.
    std::expected<std::optional<AvailableUpdate>, std::string> check() const;

    // Downloads into a private folder, verifies the signature over exactly those bytes, installs them.
    using ChunkCallback = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;
    std::expected<void, std::string> download_and_install(const AvailableUpdate& update,
                                                          const ChunkCallback& on_chunk) const;

private:
    Updater(UpdaterSettings settings, UpdaterPorts ports, MinisignPublicKey key, SemVer current)
        : m_settings(std::move(settings)), m_ports(std::move(ports)), m_key(key), m_current(std::move(current)) {}

    UpdaterSettings m_settings;
    UpdaterPorts m_ports;
    MinisignPublicKey m_key;
    SemVer m_current;
};

}  // namespace kestrova
