/*
 * Finds a newer release in the configured feeds, then downloads, verifies and installs its
 * package. build validates the settings once, so the other methods work with an already parsed key
 * and version. check picks the package that matches how this copy was installed, and its result is
 * what download_and_install expects. Network, folder and installation work goes through the ports.
 */
#include "services/updater/updater.hpp"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "core/unique_fd.hpp"

namespace kestrova {
namespace {

// Removes the private download folder whatever happens.
struct DirectoryRemover {
    std::filesystem::path path;
    ~DirectoryRemover() {
        // The error code overload keeps a failed removal from throwing out of the destructor. A
        // copy of this object would delete the folder at its own end, so it is built in place.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

// The page knows this notice by its opening words and shows it as information, not as a failure.
std::string source_copy_notice(std::string_view version) {
    // This text travels as an error of check(), so its wording must not match
    // is_silent_check_error, or the page would not receive it.
    return "Version " + std::string(version) +
           " is available, but this copy was not installed from a package, so it is not replaced by one: "
           "update it from its source instead.";
}

std::expected<Updater, std::string> Updater::build(UpdaterSettings settings, UpdaterPorts ports) {
    if (settings.endpoints.empty()) return std::unexpected("No update endpoint is configured");
    if (settings.pubkey.empty()) return std::unexpected("No update public key is configured");
    auto key = parse_minisign_public_key_setting(settings.pubkey);
    if (!key) return std::unexpected(key.error());
    auto current = parse_semver(settings.current_version);
    if (!current) return std::unexpected("Invalid running version: " + settings.current_version);
    return Updater(std::move(settings), std::move(ports), *key, *current);
}

std::expected<std::optional<AvailableUpdate>, std::string> Updater::check() const {
    std::string last_error;
    // Endpoints are tried in order, and only a failed fetch or a status outside 200 to 299 moves
    // on to the next. The first good response decides: a bad manifest in it ends the check with an
    // error.
    for (const auto& endpoint : m_settings.endpoints) {
        auto response = m_ports.fetch_feed(endpoint);
        if (!response) {
            last_error = "Could not fetch a valid release JSON from the remote: " + response.error();
            continue;
        }
        if (response->status == 404) {
            last_error = "Could not fetch a valid release JSON from the remote: 404 Not Found";
            continue;
        }
        if (response->status < 200 || response->status >= 300) {
            last_error = "Update server answered HTTP status " + std::to_string(response->status);
            continue;
        }
        auto manifest = parse_update_manifest(response->body);
        if (!manifest) return std::unexpected(manifest.error());
        auto remote = parse_semver(manifest->version);
        if (!remote) return std::unexpected("Invalid version in update manifest: " + manifest->version);
        // Equal and older versions both count as up to date, so a feed cannot cause a downgrade.
        // With 2.0.8 running, 2.0.8-rc.1 is not offered. The empty optional means "no update", as
        // opposed to an error.
        if (*remote <= m_current) return std::optional<AvailableUpdate>();
        // Placed after the version test, so a source copy gets the notice only when something
        // newer exists. It also guards the dereference of installed_as in the loop below.
        if (!m_settings.installed_as) return std::unexpected(source_copy_notice(manifest->version));

        for (const auto& key : m_settings.platform_keys) {
            auto entry = manifest->platforms.find(key);
            if (entry == manifest->platforms.end()) continue;
            auto kind = package_kind_of_url(entry->second.url);
            // An unknown file type ends the check, while a known but different kind only skips to
            // the next key.
            if (!kind) return std::unexpected("Unsupported update package: " + entry->second.url);
            // Another kind would install beside the running program instead of over it.
            if (*kind != *m_settings.installed_as) continue;
            if (!entry->second.url.starts_with("https://")) {
                return std::unexpected("Update packages must be served over HTTPS");
            }
            return std::optional<AvailableUpdate>(
                AvailableUpdate{manifest->version, manifest->notes, entry->second, *kind});
        }
        return std::unexpected("The update manifest has no package for this platform");
    }
    // Reached only when every endpoint failed, and it reports the last failure. build refuses an
    // empty endpoint list, so there is a message to report.
    return std::unexpected(last_error);
}

std::expected<void, std::string> Updater::download_and_install(const AvailableUpdate& update,
                                                               const ChunkCallback& on_chunk) const {
    // Parsed before anything is fetched, so a malformed signature costs no download.
    auto signature = parse_minisign_signature(update.package.signature);
    if (!signature) return std::unexpected(signature.error());

    auto folder = m_ports.make_private_dir();
    if (!folder) return std::unexpected(folder.error());
    DirectoryRemover remover{*folder};

    // The name comes from the kind, not from the URL, so no remote text enters the path.
    const auto file_name = update.kind == PackageKind::AppImage ? "update.AppImage"
                           : update.kind == PackageKind::Deb    ? "update.deb"
                                                                : "update.rpm";
    const auto package_path = *folder / file_name;
    // O_EXCL and O_NOFOLLOW make this fail if the name already exists, even as a symbolic link. fd
    // is declared after remover, so it closes before the folder is removed.
    UniqueFd fd(::open(package_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return std::unexpected("Could not create the update file");

    // Hash exactly the bytes written: the installed file is the one whose signature is checked.
    MinisignHasher hasher;
    // The callback returns nothing, so a failed write is only remembered here. Later chunks are no
    // longer written, and the result is refused after the download ends.
    bool write_failed = false;
    auto downloaded = m_ports.download(update.package.url, [&](std::span<const std::uint8_t> chunk,
                                                               std::optional<std::uint64_t> total) {
        if (!write_failed && !write_all(fd.get(), {reinterpret_cast<const char*>(chunk.data()), chunk.size()})) write_failed = true;
        hasher.update(chunk);
        on_chunk(chunk.size(), total);
    });
    if (!downloaded) return std::unexpected(downloaded.error());
    // release() hands the descriptor to close, so UniqueFd does not close it a second time. If an
    // earlier test fails, fd still owns it and closes it on return.
    if (write_failed || ::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
        return std::unexpected("Could not write the update file");
    }

    // Must stay before install. The file is already synced and closed here, and it is deleted with
    // its folder once install has returned.
    auto verified = verify_minisign(m_key, *signature, hasher.finish());
    if (!verified) return std::unexpected(verified.error());
    return m_ports.install(package_path, update.kind);
}

}  // namespace kestrova
