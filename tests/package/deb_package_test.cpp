// The .deb that `make package` builds, checked as a user's system sees it: its control data, the
// files it installs, and the updater installing it through its .deb path (pkexec dpkg -i). The
// install goes into a scratch root through a stand-in pkexec; the real system is never touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

#include "core/child_process.hpp"
#include "services/updater/minisign_signer.hpp"
#include "services/updater/update_check.hpp"
#include "services/updater/updater_ports.hpp"
#include "support/https_server.hpp"
#include "support/recording_sink.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

using testing::TempDir;

// Insists on exactly one package: with two in the folder, the choice would depend on directory
// order and an outdated build could be tested.
std::filesystem::path built_package() {
    const char* folder = std::getenv("KESTROVA_TEST_DEB_DIR");
    if (folder == nullptr) throw std::runtime_error("KESTROVA_TEST_DEB_DIR is not set");
    std::optional<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".deb") continue;
        if (found) throw std::runtime_error("more than one .deb in " + std::string(folder));
        found = entry.path();
    }
    if (!found) throw std::runtime_error(std::string("no .deb in ") + folder);
    return *found;
}

// Throws unless the program exits normally with status 0. The message reads argv[0] and argv[1],
// so callers must pass at least two elements.
std::string output_of(const std::vector<std::string>& argv) {
    auto run = run_capturing_output(argv);
    if (!run || !WIFEXITED(run->status) || WEXITSTATUS(run->status) != 0)
        throw std::runtime_error("failed: " + argv[0] + " " + argv[1]);
    return run->output;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Splits each line at its first '=', so a later '=' stays in the value. Lines without one, such as
// group headers, are skipped; groups are not kept apart, and a repeated key keeps its last value.
std::map<std::string, std::string> desktop_entry(const std::filesystem::path& file) {
    std::map<std::string, std::string> fields;
    std::istringstream in(testing::read_file(file));
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

// Asks for the execute bit of owner, group and others together: mode 0755 gives 0111 and passes,
// 0744 gives 0100 and fails. stat follows links, so the target is what gets judged.
bool is_executable_file(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) == 0111;
}

// Both paths are relative on purpose: joining a folder with an absolute path would drop the folder
// and point into the real system.
const std::string kDesktopFile = "usr/share/applications/" + std::string(build::kIdentifier) + ".desktop";
const std::string kIcon = "usr/share/icons/hicolor/64x64/apps/" + std::string(build::kIdentifier) + ".png";

TEST(DebPackage, ControlDataNamesVersionArchitectureAndRuntimeLibraries) {
    const auto deb = built_package().string();
    const auto field = [&](const std::string& name) { return trimmed(output_of({"dpkg-deb", "--field", deb, name})); };
    EXPECT_EQ(field("Package"), "kestrova");
    EXPECT_EQ(field("Version"), build::kVersion);
    // The expected value comes from the machine running the test, so the package must be built for
    // that same architecture.
    EXPECT_EQ(field("Architecture"), trimmed(output_of({"dpkg", "--print-architecture"})));
    EXPECT_EQ(field("Description"), build::kDescription);
    EXPECT_EQ(field("Recommends"), "pkexec");
    const std::string depends = field("Depends");
    for (const char* library : {"libwebkit2gtk-4.1-0", "libjavascriptcoregtk-4.1-0", "libgtk-3-0", "libsoup-3.0-0",
                                "libcurl4", "libzip", "libsodium", "libsecret-1-0", "libbrotli1", "libc6"}) {
        // A substring match, so version limits and longer package names pass too: "libzip" is
        // found in "libzip4 (>= 1.0)".
        EXPECT_NE(depends.find(library), std::string::npos) << library << " missing from: " << depends;
    }
}

TEST(DebPackage, InstallsTheProgramItsDesktopEntryAndIconOnly) {
    const auto deb = built_package().string();
    TempDir tree;
    // Extracting only unpacks the files; it runs no maintainer scripts and records nothing in a
    // dpkg database.
    output_of({"dpkg-deb", "--extract", deb, tree.path().string()});
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.path())) {
        if (!entry.is_directory()) files.push_back(std::filesystem::relative(entry.path(), tree.path()).string());
    }
    // Directory iteration has no fixed order, while the comparison below needs one.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"usr/bin/kestrova", kDesktopFile, kIcon}));
    EXPECT_TRUE(is_executable_file(tree / "usr/bin/kestrova"));

    // The desktop entry starts the installed program and shows the installed icon.
    auto entry = desktop_entry(tree / kDesktopFile);
    EXPECT_EQ(entry["Type"], "Application");
    EXPECT_EQ(entry["Name"], build::kProductName);
    EXPECT_EQ(entry["Exec"], "kestrova");
    EXPECT_EQ(entry["Icon"], build::kIdentifier);
    // A PNG file begins with a non-text byte followed by these three letters, hence the offset of
    // 1.
    EXPECT_EQ(testing::read_file(tree / kIcon).substr(1, 3), "PNG");

    // Stripped: no debug sections shipped.
    const std::string sections = output_of({"objdump", "-h", (tree / "usr/bin/kestrova").string()});
    EXPECT_EQ(sections.find(".debug_info"), std::string::npos);
}

// The updater's .deb path end to end: a signed feed announces the built package, the updater
// downloads and verifies it and hands it to "pkexec dpkg -i"; the stand-in pkexec keeps a copy of
// what it was given and runs dpkg against a scratch root.
class UpdaterDebPath : public ::testing::Test {
  protected:
    // The handlers read m_signature and m_served when a request arrives, so each test can fill
    // them in after SetUp, but must do so before it calls check.
    void SetUp() override {
        m_package = testing::read_file(built_package());
        auto& s = m_server.server();
        s.Get("/desktop/latest.json", [this](const httplib::Request&, httplib::Response& res) {
            json manifest = {{"version", "9.0.0"},
                             {"notes", "Packaged"},
                             {"platforms",
                              {{"linux-x86_64-deb", {{"url", url("/pkg/kestrova.deb")}, {"signature", m_signature}}}}}};
            res.set_content(manifest.dump(), "application/json");
        });
        s.Get("/pkg/kestrova.deb", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(m_served, "application/vnd.debian.binary-package");
        });
        m_server.start();
        // The routes contain the server's port, which is known only after start.
        m_routes.emplace(m_server);

        // These folders and the empty status file form a dpkg database in which no package is
        // installed yet.
        for (const char* folder : {"var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"})
            std::filesystem::create_directories(m_root / folder);
        testing::write_file(m_root / "var/lib/dpkg/status", "");
        // The arguments are written down before they are checked, so even a call the script
        // rejects leaves a trace. Anything but "dpkg -i" with one file exits with 127. The package
        // is copied so the test can compare it after the updater is done. The force options let
        // dpkg work without root, without the libraries in the scratch root, and without a chroot
        // for scripts.
        testing::write_file(m_bin / "pkexec",
                            "#!/bin/sh\n"
                            "printf '%s\\n' \"$@\" > '" + (m_dir / "pkexec-args").string() + "'\n"
                            "[ \"$1\" = dpkg ] && [ \"$2\" = -i ] && [ $# -eq 3 ] || exit 127\n"
                            "cp \"$3\" '" + (m_dir / "handed.deb").string() + "' || exit 1\n"
                            "exec dpkg --root='" + m_root.string() + "' --force-not-root --force-depends "
                            "--force-script-chrootless --log=/dev/null -i \"$3\"\n");
        std::filesystem::permissions(m_bin / "pkexec", std::filesystem::perms::owner_all);
        m_path.emplace("PATH", (m_bin.string() + ":" + std::getenv("PATH")).c_str());
    }

    static std::string url(const std::string& path) {
        return std::string("https://") + testing::kForeignHost + path;
    }

    // Runs one full update check with the real ports and returns its events in order. The updater
    // is told it is version 2.0.7, so the feed's 9.0.0 counts as newer whatever version the built
    // package has.
    std::vector<std::string> check(UpdateState& state) {
        UpdaterFactory factory = [&] {
            return Updater::build({{url("/desktop/latest.json")},
                                   m_signer.public_key_setting(),
                                   "2.0.7",
                                   {"linux-x86_64-deb", "linux-x86_64"},
                                   PackageKind::Deb},
                                  real_updater_ports(current_package_installer_environment()));
        };
        testing::RecordingSink sink;
        run_update_check(sink, state, factory);
        return sink.events();
    }

    std::string installed_status() {
        // The exit status is not looked at: a package missing from the database is expected to
        // yield empty output, which the tampering test relies on.
        auto run = run_capturing_output({"dpkg-query", "--admindir=" + (m_root / "var/lib/dpkg").string(), "-W",
                                         "-f=${Status} ${Version}", "kestrova"});
        return run ? run->output : "";
    }

    testing::MinisignSigner m_signer;
    std::string m_package;
    std::string m_signature;
    std::string m_served;
    TempDir m_dir;
    std::filesystem::path m_root = m_dir / "root";
    std::filesystem::path m_bin = m_dir / "bin";
    // Members are destroyed in reverse order, so the environment is restored first, then the
    // server stops, and only then do the strings its handlers read and the scratch folder go away.
    testing::HttpsServer m_server;
    std::optional<testing::ScopedRoutesAll> m_routes;
    std::optional<testing::ScopedEnv> m_path;
};

TEST_F(UpdaterDebPath, InstallsTheVerifiedPackageThroughPkexecDpkg) {
    m_signature = m_signer.sign(m_package);
    m_served = m_package;
    UpdateState state;
    const auto events = check(state);
    ASSERT_FALSE(events.empty());
    // Only the last event is compared, so earlier ones do not matter here.
    EXPECT_EQ(events.back(), R"(update-downloaded {"version":"9.0.0","notes":"Packaged"})");
    EXPECT_TRUE(state.ready);

    const std::string args = testing::read_file(m_dir / "pkexec-args");
    // The script writes one argument per line, so this checks the command, its option and that the
    // package path is absolute.
    EXPECT_TRUE(args.starts_with("dpkg\n-i\n/")) << args;
    EXPECT_TRUE(args.ends_with("/update.deb\n")) << args;
    EXPECT_EQ(testing::read_file(m_dir / "handed.deb"), m_package);

    // The database shows the version from the package's own control data, not the 9.0.0 that the
    // feed announced.
    EXPECT_EQ(installed_status(), "install ok installed " + std::string(build::kVersion));
    EXPECT_TRUE(is_executable_file(m_root / "usr/bin/kestrova"));
    EXPECT_TRUE(std::filesystem::is_regular_file(m_root / kDesktopFile));
    EXPECT_TRUE(std::filesystem::is_regular_file(m_root / kIcon));
}

TEST_F(UpdaterDebPath, ATamperedPackageNeverReachesDpkg) {
    m_signature = m_signer.sign(m_package);
    m_served = m_package;
    // Flips the lowest bit of the middle byte, for example 0x41 to 0x40. The length stays the same
    // and the signature still belongs to the unchanged bytes, so the contents alone give the
    // change away.
    m_served[m_served.size() / 2] ^= 0x01;
    UpdateState state;
    const auto events = check(state);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), R"(update-error "Signature verification failed")");
    EXPECT_FALSE(state.ready);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "pkexec-args"));
    EXPECT_EQ(installed_status(), "");
}

}  // namespace
}  // namespace kestrova
