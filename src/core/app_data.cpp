/*
 * Works out where the application keeps its per-user data and cache on a Unix system. Each path is
 * a base folder, taken from an XDG variable or from the home folder, joined with the build's
 * identifier. Nothing is remembered between calls, so a changed environment shows at the next one.
 * app_data_dir creates the folder, and the file and log paths go through it; the cache path and
 * app_data_dir_location only compute.
 */
#include "core/app_data.hpp"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kestrova/build_settings.hpp"

namespace kestrova {

std::optional<std::filesystem::path> home_folder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return std::filesystem::path(home);
    return account_home_folder();
}

std::optional<std::filesystem::path> account_home_folder() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no figure; the fallback is then 16384 bytes.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A return of 0 with a null `found` means that the user database has no entry for this user
    // id, so both are tested.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && *found->pw_dir != '\0') {
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

namespace {

// An XDG base folder: the variable when it holds an absolute path, else its default under home.
Result<std::filesystem::path> xdg_home(const char* variable, const std::filesystem::path& under_home) {
    const char* xdg = std::getenv(variable);
    // A relative value is ignored: with XDG_CACHE_HOME=cache and HOME=/home/u the result is
    // /home/u/.cache.
    if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg);
    auto home = home_folder();
    if (!home) return fail("IO_ERROR", "unknown path: could not determine the home folder");
    return *home / under_home;
}

Result<std::filesystem::path> data_home() {
    return xdg_home("XDG_DATA_HOME", ".local/share");
}

Result<std::filesystem::path> cache_home() {
    return xdg_home("XDG_CACHE_HOME", ".cache");
}

}  // namespace

Result<std::filesystem::path> app_cache_dir() { return KESTROVA_TRY(cache_home()) / std::string(build::kIdentifier); }

Result<std::filesystem::path> app_data_dir_location() {
    return KESTROVA_TRY(data_home()) / std::string(build::kIdentifier);
}

Result<std::filesystem::path> app_data_dir() {
    auto folder = KESTROVA_TRY(app_data_dir_location());
    struct stat info {};
    // The mode is set only when this call creates the folder; one already there keeps its own.
    if (::stat(folder.c_str(), &info) != 0) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) return fail(command_error_from_io(ec));
        // The folder holds the sign-in token and account files: keep it private to the user.
        ::chmod(folder.c_str(), 0700);
    }
    return folder;
}

Result<std::filesystem::path> canonical_app_data_dir() {
    auto folder = KESTROVA_TRY(app_data_dir());
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(folder, ec);
    return ec ? folder : canonical;
}

Result<std::filesystem::path> app_data_file_path(std::string_view name) {
    return KESTROVA_TRY(app_data_dir()) / std::string(name);
}

Result<std::filesystem::path> dev_log_path() { return app_data_file_path("dev-mode.log"); }

}  // namespace kestrova
