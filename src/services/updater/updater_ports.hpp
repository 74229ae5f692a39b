#pragma once

#include <expected>
#include <string>

#include "services/updater/package_installer.hpp"
#include "services/updater/updater.hpp"

namespace kestrova {

// The updater's outside world for real: the shared HTTPS client, a private folder under the
// system's temporary folder and the package installer of this installation.
UpdaterPorts real_updater_ports(PackageInstallerEnvironment environment);

// The updater of this build: the configured feed and key, the running version and platform.
std::expected<Updater, std::string> build_configured_updater();

}  // namespace kestrova
