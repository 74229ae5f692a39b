/*
 * Finds out how the running program was installed, installs a package of that kind and restarts
 * into the result. The environment struct carries what was learned about the process plus two
 * replaceable functions, so the decisions can run without touching the real system. An AppImage is
 * replaced directly by file operations, while deb and rpm packages go through an external
 * installer. Restarting replaces the process image, so control comes back only on failure.
 */
#include "services/updater/package_installer.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/child_process.hpp"
#include "core/unique_fd.hpp"

namespace kestrova {
namespace {

// Folds both ways a child can end into one number: a normal exit gives its own code, death by a
// signal gives 128 plus the signal, so SIGKILL (9) gives 137. An error text means the program did
// not start.
std::expected<int, std::string> spawn_and_wait(const std::vector<std::string>& argv) {
    const auto status = run_and_wait(argv);
    if (!status) return std::unexpected(std::string("Could not start ") + argv[0] + ": " + std::strerror(status.error()));
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
}

std::expected<void, std::string> replace_appimage(const std::filesystem::path& package,
                                                  const std::filesystem::path& target) {
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    // mkostemp overwrites the X characters in this string, which is then the real name used by
    // rename and unlink.
    std::string temporary = (target.parent_path() / ".kestrova-update-XXXXXX").string();
    const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0) return std::unexpected("Could not write beside " + target.string() + ": " + std::strerror(errno));
    const UniqueFd in(::open(package.c_str(), O_RDONLY | O_CLOEXEC));
    bool ok = static_cast<bool>(in);
    char buffer[1 << 16];
    while (ok) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            // A signal interrupted the read before any data arrived, so it is simply tried again.
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        ok = write_all(out, std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    // mkostemp creates the file readable by its owner only and not executable, hence the mode
    // change. The sync comes before the rename so that a crash cannot leave the target name on
    // half-written contents.
    ok = ok && ::fchmod(out, 0755) == 0 && ::fsync(out) == 0;
    // close stands on the left so that it runs even after an earlier failure; the other way round,
    // the descriptor would leak.
    ok = (::close(out) == 0) && ok;
    // The rename swaps the name in one step: other processes see the old file or the new one, and
    // the running program keeps its old file open.
    if (ok && ::rename(temporary.c_str(), target.c_str()) == 0) return {};
    // Read before unlink, which may set errno itself.
    const std::string reason = std::strerror(errno);
    ::unlink(temporary.c_str());
    return std::unexpected("Could not replace " + target.string() + ": " + reason);
}

// The arguments are separated by NUL bytes, so spaces and empty arguments survive. The last NUL
// ends an argument and adds no extra one.
std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    std::string argument;
    while (std::getline(in, argument, '\0')) arguments.push_back(argument);
    return arguments;
}

}  // namespace

PackageInstallerEnvironment current_package_installer_environment() {
    PackageInstallerEnvironment environment;
    // A relative value is ignored, since its meaning would depend on the working directory.
    if (const char* appimage = std::getenv("APPIMAGE"); appimage != nullptr && appimage[0] == '/') {
        environment.appimage = std::filesystem::path(appimage);
    }
    std::error_code ec;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) environment.executable = std::move(executable);
    environment.has_program = [](const std::filesystem::path& program) {
        std::error_code error;
        return std::filesystem::is_regular_file(program, error);
    };
    environment.run = spawn_and_wait;
    return environment;
}

std::optional<PackageKind> installed_package_kind(const PackageInstallerEnvironment& environment) {
    if (environment.appimage) return PackageKind::AppImage;
    if (!environment.executable || !environment.has_program) return std::nullopt;
    auto running = environment.executable->native();
    // A package upgrade may have replaced the file this process runs from.
    constexpr std::string_view kDeleted = " (deleted)";
    // Linux adds this suffix to the link once the file is unlinked or replaced. "/usr/bin/kestrova
    // (deleted)" loses 10 characters and matches the packaged path again.
    if (running.ends_with(kDeleted)) running.resize(running.size() - kDeleted.size());
    if (running != kPackagedExecutable) return std::nullopt;
    // dpkg is asked first, so a system with both tools counts as Deb.
    if (environment.has_program("/usr/bin/dpkg")) return PackageKind::Deb;
    if (environment.has_program("/usr/bin/rpm")) return PackageKind::Rpm;
    return std::nullopt;
}

std::expected<void, std::string> install_package(const std::filesystem::path& package, PackageKind kind,
                                                 const PackageInstallerEnvironment& environment) {
    std::vector<std::string> argv;
    switch (kind) {
        case PackageKind::AppImage:
            if (!environment.appimage) {
                return std::unexpected("Cannot install an AppImage update: this program does not run from an AppImage");
            }
            return replace_appimage(package, *environment.appimage);
        // The path is one element of the array, so spaces in it need no quoting.
        case PackageKind::Deb: argv = {"pkexec", "dpkg", "-i", package.string()}; break;
        case PackageKind::Rpm: argv = {"pkexec", "rpm", "-U", package.string()}; break;
    }
    auto status = environment.run(argv);
    if (!status) return std::unexpected(status.error());
    if (*status != 0) {
        // argv[1] names dpkg or rpm; argv[0] is just pkexec.
        return std::unexpected("The package installer " + argv[1] + " exited with status " + std::to_string(*status));
    }
    return {};
}

std::string restart_into_installed_program(const PackageInstallerEnvironment& environment) {
    auto arguments = own_arguments();
    std::string program;
    if (environment.appimage) {
        // Inside an AppImage, /proc/self/exe points into the mounted image of the old version, so
        // the AppImage file itself is started.
        program = environment.appimage->string();
    } else {
        std::error_code ec;
        // If the link cannot be read, the path is empty and execv fails below, which returns the
        // reason to the caller.
        program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
        // A package upgrade replaced the file this process runs from.
        constexpr std::string_view kDeleted = " (deleted)";
        if (program.ends_with(kDeleted)) program.resize(program.size() - kDeleted.size());
    }
    if (arguments.empty()) arguments.push_back(program);
    std::vector<char*> raw;
    // These pointers lead into the strings of arguments, which must not change until execv has
    // run.
    for (auto& argument : arguments) raw.push_back(argument.data());
    raw.push_back(nullptr);
    ::execv(program.c_str(), raw.data());
    return std::strerror(errno);
}

}  // namespace kestrova
