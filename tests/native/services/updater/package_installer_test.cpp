#include "services/updater/package_installer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    // No temporary sibling is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2);
}

TEST(PackageInstaller, AppImageWithoutARunningAppImageIsRefused) {
    testing::TempDir dir;
    testing::write_file(dir / "update.AppImage", "x");
    EXPECT_FALSE(install_package(dir / "update.AppImage", PackageKind::AppImage, {}));
}

TEST(PackageInstaller, SystemPackagesGoThroughThePrivilegedInstallerAsArguments) {
    struct Case {
        PackageKind kind;
        std::vector<std::string> argv;
    };
    const Case cases[] = {{PackageKind::Deb, {"pkexec", "dpkg", "-i", "/tmp/p; rm -rf ~/update.deb"}},
                          {PackageKind::Rpm, {"pkexec", "rpm", "-U", "/tmp/p; rm -rf ~/update.deb"}}};
    for (const auto& c : cases) {
        std::vector<std::string> seen;
        PackageInstallerEnvironment environment;
        environment.run = [&](const std::vector<std::string>& argv) -> std::expected<int, std::string> {
            seen = argv;
            return 0;
        };
        EXPECT_TRUE(install_package("/tmp/p; rm -rf ~/update.deb", c.kind, environment));
        EXPECT_EQ(seen, c.argv);
    }
    PackageInstallerEnvironment failing;
    failing.run = [](const std::vector<std::string>&) -> std::expected<int, std::string> { return 1; };
    auto refused = install_package("/tmp/p.deb", PackageKind::Deb, failing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The package installer dpkg exited with status 1");
}

TEST(PackageInstaller, PlatformKeysAndPackageKinds) {
    EXPECT_EQ(platform_keys("x86_64", PackageKind::Deb), (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
    EXPECT_EQ(platform_keys("x86_64", std::nullopt), (std::vector<std::string>{"linux-x86_64"}));
    EXPECT_EQ(package_kind_of_url("https://h/K.AppImage?sig=1"), PackageKind::AppImage);
    EXPECT_EQ(package_kind_of_url("https://h/k_2.1.0_amd64.DEB"), PackageKind::Deb);
    EXPECT_EQ(package_kind_of_url("https://h/k.rpm#x"), PackageKind::Rpm);
    EXPECT_EQ(package_kind_of_url("https://h/k.tar.gz"), std::nullopt);
}

}  // namespace
}  // namespace kestrova
