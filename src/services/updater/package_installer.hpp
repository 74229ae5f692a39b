#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/updater/update_manifest.hpp"

namespace kestrova {

struct PackageInstallerEnvironment {
    // The running AppImage ($APPIMAGE), when the program runs from one.
    std::optional<std::filesystem::path> appimage;
    // Runs a program with an argument array and answers its exit status, or an error text.
    std::function<std::expected<int, std::string>(const std::vector<std::string>& argv)> run;
};

PackageInstallerEnvironment current_package_installer_environment();

// How this process was installed, for the choice of the feed's platform entry.
std::optional<PackageKind> installed_package_kind(const PackageInstallerEnvironment& environment);

// AppImage: the verified file replaces the running one through a same-folder rename.
// .deb/.rpm: the system's installer, with privileges asked through pkexec.
std::expected<void, std::string> install_package(const std::filesystem::path& package, PackageKind kind,
                                                 const PackageInstallerEnvironment& environment);

// Replaces this process with the installed program, same arguments. Returns only on failure, with why.
std::string restart_into_installed_program(const PackageInstallerEnvironment& environment);

}  // namespace kestrova
