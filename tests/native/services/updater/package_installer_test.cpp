/*
 * Checks how a downloaded package is installed and how the program decides which kind of package
 * it is itself. The environment struct carries all outside facts: the AppImage path, the
 * executable path, a command runner and a lookup for programs. Tests fill in only the fields a
 * case needs, so no system package tool is ever started. The last test covers the manifest keys
 * and the kind read from a URL.
 */
#include "services/updater/package_installer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

TEST(PackageInstaller, AppImageIsReplacedInPlaceAndExecutable) {
    testing::TempDir dir;
    testing::write_file(dir / "Kestrova.AppImage", "old");
    testing::write_file(dir / "download" / "update.AppImage", "new version");
    PackageInstallerEnvironment environment;
    environment.appimage = dir / "Kestrova.AppImage";
    ASSERT_TRUE(install_package(dir / "download" / "update.AppImage", PackageKind::AppImage, environment));
    EXPECT_EQ(testing::read_file(dir / "Kestrova.AppImage"), "new version");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "Kestrova.AppImage").c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions, which must let
    // everyone run the file.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    // No temporary sibling is left behind.
    int entries = 0;
    // The iteration does not descend, so the two entries are the replaced AppImage and the
    // download folder.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2);
}

TEST(PackageInstaller, AppImageWithoutARunningAppImageIsRefused) {
    testing::TempDir dir;
    testing::write_file(dir / "update.AppImage", "x");
    // The empty environment names no AppImage, so there is no file to replace.
    EXPECT_FALSE(install_package(dir / "update.AppImage", PackageKind::AppImage, {}));
}

TEST(PackageInstaller, SystemPackagesGoThroughThePrivilegedInstallerAsArguments) {
    struct Case {
        PackageKind kind;
        std::vector<std::string> argv;
    };
    // The path holds spaces and a semicolon on purpose. It must reach the runner as one unchanged
    // element; a command line built for a shell would split it into two commands.
    const Case cases[] = {{PackageKind::Deb, {"pkexec", "dpkg", "-i", "/tmp/p; rm -rf ~/update.deb"}},
                          {PackageKind::Rpm, {"pkexec", "rpm", "-U", "/tmp/p; rm -rf ~/update.deb"}}};
    for (const auto& c : cases) {
        std::vector<std::string> seen;
        PackageInstallerEnvironment environment;
        // Records the arguments and reports exit status 0 without starting anything.
        environment.run = [&](const std::vector<std::string>& argv) -> std::expected<int, std::string> {
            seen = argv;
            return 0;
        };
        EXPECT_TRUE(install_package("/tmp/p; rm -rf ~/update.deb", c.kind, environment));
        EXPECT_EQ(seen, c.argv);
    }
    PackageInstallerEnvironment failing;
    // The runner itself succeeds here and hands back a status of 1, which install_package must
    // turn into an error. The message names dpkg, although the command starts with pkexec.
    failing.run = [](const std::vector<std::string>&) -> std::expected<int, std::string> { return 1; };
    auto refused = install_package("/tmp/p.deb", PackageKind::Deb, failing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The package installer dpkg exited with status 1");
}

// The kind comes from the running program itself, never from which package tools the system has.
TEST(PackageInstaller, InstalledKindFollowsTheRunningProgram) {
    struct Case {
        std::string name;
        std::optional<std::filesystem::path> appimage;
        std::optional<std::filesystem::path> executable;
        std::vector<std::string> programs;  // what the system has
        std::optional<PackageKind> kind;
    };
    // An AppImage path decides the kind even though dpkg exists. Without one, only the exact path
    // /usr/bin/kestrova counts as a package, and dpkg is preferred when both tools are there.
    // Linux adds " (deleted)" to the executable link once the file has been replaced, so that
    // suffix must not change the answer. Everything else gives no kind.
    const Case cases[] = {
        {"an AppImage", "/home/u/Kestrova.AppImage", "/tmp/.mount_x/usr/bin/kestrova", {"/usr/bin/dpkg"},
         PackageKind::AppImage},
        {"the .deb's program", std::nullopt, "/usr/bin/kestrova", {"/usr/bin/dpkg", "/usr/bin/rpm"}, PackageKind::Deb},
        {"the package's program just upgraded", std::nullopt, "/usr/bin/kestrova (deleted)", {"/usr/bin/dpkg"},
         PackageKind::Deb},
        {"the package's program where only rpm exists", std::nullopt, "/usr/bin/kestrova", {"/usr/bin/rpm"},
         PackageKind::Rpm},
        {"a build folder on a system with dpkg", std::nullopt, "/home/u/src/kestrova/build-release/kestrova",
         {"/usr/bin/dpkg", "/usr/bin/rpm"}, std::nullopt},
        {"another copy in a bin folder", std::nullopt, "/usr/local/bin/kestrova", {"/usr/bin/dpkg"}, std::nullopt},
        {"the package's path without a package tool", std::nullopt, "/usr/bin/kestrova", {}, std::nullopt},
        {"an unknown program", std::nullopt, std::nullopt, {"/usr/bin/dpkg"}, std::nullopt},
    };
    for (const auto& c : cases) {
        PackageInstallerEnvironment environment;
        environment.appimage = c.appimage;
        environment.executable = c.executable;
        // Matches full paths, so a case must list /usr/bin/dpkg and not just dpkg.
        environment.has_program = [&](const std::filesystem::path& program) {
            return std::find(c.programs.begin(), c.programs.end(), program.string()) != c.programs.end();
        };
        EXPECT_EQ(installed_package_kind(environment), c.kind) << c.name;
    }
}

TEST(PackageInstaller, PlatformKeysAndPackageKinds) {
    // The more specific key comes first; without a known kind only the general one remains.
    EXPECT_EQ(platform_keys("x86_64", PackageKind::Deb), (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
    EXPECT_EQ(platform_keys("x86_64", std::nullopt), (std::vector<std::string>{"linux-x86_64"}));
    // A query, a fragment and the letter case of the extension must not hide the kind, and an
    // extension of no known package gives none.
    EXPECT_EQ(package_kind_of_url("https://h/K.AppImage?sig=1"), PackageKind::AppImage);
    EXPECT_EQ(package_kind_of_url("https://h/k_2.1.0_amd64.DEB"), PackageKind::Deb);
    EXPECT_EQ(package_kind_of_url("https://h/k.rpm#x"), PackageKind::Rpm);
    EXPECT_EQ(package_kind_of_url("https://h/k.tar.gz"), std::nullopt);
}

}  // namespace
}  // namespace kestrova
