#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/updater/update_manifest.hpp"

namespace kestrova {

// Where the .deb puts the program (config/package.cmake: prefix /usr, bin folder, target name).
inline constexpr std::string_view kPackagedExecutable = "/usr/bin/kestrova";

struct PackageInstallerEnvironment {
    // The running AppImage ($APPIMAGE), when the program runs from one.
    std::optional<std::filesystem::path> appimage;
    // The file this process runs from (/proc/self/exe), when it can be read.
    std::optional<std::filesystem::path> executable;
    // Whether the system has the program at this path (the package tools dpkg and rpm).
    std::function<bool(const std::filesystem::path&)> has_program;
    // Runs a program with an argument array and answers its exit status, or an error text.
    std::function<std::expected<int, std::string>(const std::vector<std::string>& argv)> run;
};

PackageInstallerEnvironment current_package_installer_environment();

// How the running program was installed, from the program itself: an AppImage, or the system
// package's own path (a .deb, or an .rpm where only rpm exists). Nothing for any other copy (one
// started from its build folder): such a copy is never replaced by a package.
std::optional<PackageKind> installed_package_kind(const PackageInstallerEnvironment& environment);

// AppImage: the verified file replaces the running one through a same-folder rename.
// .deb/.rpm: the system's installer, with privileges asked through pkexec.
std::expected<void, std::string> install_package(const std::filesystem::path& package, PackageKind kind,
                                                 const PackageInstallerEnvironment& environment);

// Replaces this process with the installed program, same arguments. Returns only on failure, with why.
std::string restart_into_installed_program(const PackageInstallerEnvironment& environment);

}  // namespace kestrova
