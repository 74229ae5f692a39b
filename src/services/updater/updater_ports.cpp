/*
 * Backs the updater with the real network, file system and package installer, and builds the
 * updater this program runs with. Feed and package are both streamed through a sink: the feed is
 * gathered in memory up to a cap, while package pieces go straight on to the caller's callback.
 * Errors from the HTTP client are reduced to their message text. The installation environment is
 * worked out once and serves both to pick the platform keys and, later, to install.
 */
#include "services/updater/updater_ports.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/http_client.hpp"
#include "kestrova/app_configuration_settings.hpp"
#include "kestrova/build_settings.hpp"

namespace kestrova {
namespace {

// A feed is a small JSON file; anything larger is not one.
constexpr std::size_t kFeedCap = 1 << 20;

// Passes package pieces on without storing them. It keeps a reference to the callback, which must
// therefore outlive the sink; in download both live until the stream call has returned.
class PackageSink final : public http::BodySink {
  public:
    explicit PackageSink(const UpdaterPorts::DataSink& on_data) : m_on_data(on_data) {}

    Result<void> on_head(const http::ResponseHead& head) override {
        // Refused at the head, so that the body of an error page is not taken for package bytes.
        if (head.status < 200 || head.status >= 300) {
            return fail("UPDATE_ERROR",
                        "Download request failed with status: " + http::status_line(head.status));
        }
        m_total = head.content_length;
        return {};
    }
    Result<void> on_data(std::string_view piece) override {
        m_on_data({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()}, m_total);
        return {};
    }

  private:
    const UpdaterPorts::DataSink& m_on_data;
    std::optional<std::uint64_t> m_total;
};

// Accepts a head with any status, because the status is returned beside the body for the caller to
// judge.
class CappedSink final : public http::BodySink {
  public:
    Result<void> on_head(const http::ResponseHead&) override { return {}; }
    Result<void> on_data(std::string_view piece) override {
        // Tested before appending, so the body never grows past 1,048,576 bytes; a feed of exactly
        // that size still passes.
        if (body.size() + piece.size() > kFeedCap)
            return fail("UPDATE_ERROR", "The update feed is too large.");
        body.append(piece);
        return {};
    }
    std::string body;
};

std::expected<UpdaterPorts::FeedResponse, std::string> fetch_feed(const std::string& url) {
    auto client = http::build_http_client();
    if (!client) return std::unexpected(client.error().message);
    http::Request request;
    request.url = url;
    request.headers = {{"Accept", "application/json"}};
    CappedSink sink;
    auto head = (*client)->stream(request, sink);
    if (!head) return std::unexpected(head.error().error.message);
    return UpdaterPorts::FeedResponse{head->status, std::move(sink.body)};
}

std::expected<void, std::string> download(const std::string& url, const UpdaterPorts::DataSink& on_data) {
    auto client = http::build_http_client();
    if (!client) return std::unexpected(client.error().message);
    http::Request request;
    request.url = url;
    // A package can take long on a slow line; only a stalled head is cut short.
    request.timeout = std::chrono::minutes(30);
    PackageSink sink(on_data);
    auto head = (*client)->stream(request, sink);
    if (!head) return std::unexpected(head.error().error.message);
    return {};
}

std::expected<std::filesystem::path, std::string> make_private_dir() {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / "kestrova-update-XXXXXX").string();
    // mkdtemp creates the folder 0700 with a name nobody could have prepared.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return std::unexpected(std::string("Could not create a private folder: ") + std::strerror(errno));
    }
    // mkdtemp has replaced the X's in place, so pattern now holds the real name.
    return std::filesystem::path(pattern);
}

// Falls back to x86_64 when uname fails, and maps amd64 to x86_64 so both spellings lead to the
// same platform keys.
std::string machine_arch() {
    utsname name{};
    if (::uname(&name) != 0) return "x86_64";
    std::string arch = name.machine;
    return arch == "amd64" ? "x86_64" : arch;
}

}  // namespace

UpdaterPorts real_updater_ports(PackageInstallerEnvironment environment) {
    UpdaterPorts ports;
    ports.fetch_feed = fetch_feed;
    ports.download = download;
    ports.make_private_dir = make_private_dir;
    ports.install = [environment = std::move(environment)](const std::filesystem::path& package,
                                                           PackageKind kind) {
        return install_package(package, kind, environment);
    };
    return ports;
}

std::expected<Updater, std::string> build_configured_updater() {
    auto environment = current_package_installer_environment();
    UpdaterSettings settings;
    settings.endpoints = {std::string(build::kUpdateEndpoint)};
    settings.pubkey = std::string(build::kUpdaterPubkey);
    settings.current_version = std::string(build::kVersion);
    // Must be read before the environment is moved away below; the platform keys on the next line
    // depend on this kind too.
    settings.installed_as = installed_package_kind(environment);
    settings.platform_keys = platform_keys(machine_arch(), settings.installed_as);
    return Updater::build(std::move(settings), real_updater_ports(std::move(environment)));
}

}  // namespace kestrova
