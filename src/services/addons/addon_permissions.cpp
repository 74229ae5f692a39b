#include "services/addons/addon_permissions.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

#include "core/child_process.hpp"
#include "core/file_helpers.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"
#include "services/addons/user_files.hpp"
#include "services/game/game_folder.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWriteTestContents = "write-test";

void remove_stale_write_tests(const fs::path& addons) {
    std::error_code ec;
    fs::directory_iterator it(addons, ec);
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const auto name = utf8_lossy(it->path().filename().native());
        // unlink removes files only: a folder of such a name stays.
        if (name.starts_with(kWriteTestPrefix)) ::unlink(it->path().c_str());
    }
}

// The errno of a failed write of the whole text, 0 on success.
int write_new_file(const fs::path& path, std::string_view bytes) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd) return errno;
    return write_all(fd.get(), bytes) ? 0 : errno;
}

Result<fs::path> guarded_game_root(std::string_view game_dir) {
    const auto guarded = KESTROVA_TRY(guard_user_path(game_dir));
    return require_wow_root(guarded.canonical);
}

}  // namespace

void to_json(json& out, const WritableCheck& check) {
    out = json::object();
    out["writable"] = check.writable;
    if (!check.writable && check.error) out["error"] = *check.error;
}

void run_chmod_user_rwx(const fs::path& path) {
    // Best effort: the caller checks the result on the files themselves.
    (void)run_and_wait({"chmod", "-R", "u+rwX", path_to_string(path)});
}

Result<WritableCheck> addons_write_test(const fs::path& game_root, const PermissionSeams& seams) {
    const auto addons = addons_dir_path(game_root);
    if (is_read_only_path(addons)) {
        return WritableCheck{false, "AddOns folder is read-only (" + path_to_string(addons) + ")"};
    }
    std::error_code ec;
    fs::create_directories(addons, ec);
    if (ec) return fail(command_error_from_io(ec));
    remove_stale_write_tests(addons);
    const auto millis = seams.now_millis ? seams.now_millis() : now_unix_millis();
    const auto probe = addons / (std::string(kWriteTestPrefix) + std::to_string(millis));
    const int err = write_new_file(probe, kWriteTestContents);
    ::unlink(probe.c_str());
    if (err != 0) return WritableCheck{false, os_error_text(err)};
    return WritableCheck{true, std::nullopt};
}

Result<std::vector<std::string>> detect_locked_files(std::string_view folder_path) {
    const auto guarded = KESTROVA_TRY(guard_user_path(folder_path));
    std::vector<std::string> locked;
    std::error_code ec;
    fs::directory_iterator it(guarded.path, ec);
    if (ec) return locked;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        if (!is_regular_file_following_links(it->path()) || !is_locked_for_write(it->path())) continue;
        auto name = it->path().filename().native();
        if (is_valid_utf8(name)) locked.push_back(std::move(name));
    }
    return locked;
}

Result<WritableCheck> check_addons_folder_writable(std::string_view game_dir, const PermissionSeams& seams) {
    const auto root = KESTROVA_TRY(guarded_game_root(game_dir));
    return addons_write_test(root, seams);
}

Result<void> fix_file_permissions(std::string_view file_path) {
    const auto guarded = KESTROVA_TRY(guard_user_path(file_path));
    make_writable(guarded.path, Recursive::No);
    return {};
}

Result<void> force_fix_permissions(std::string_view folder_path) {
    const auto guarded = KESTROVA_TRY(guard_user_path(folder_path));
    run_chmod_user_rwx(guarded.path);
    return {};
}

Result<WritableCheck> fix_addons_folder_permissions(std::string_view game_dir, const PermissionSeams& seams) {
    const auto root = KESTROVA_TRY(guarded_game_root(game_dir));
    const auto addons = addons_dir_path(root);
    std::error_code ec;
    fs::create_directories(addons, ec);
    if (ec) return fail(command_error_from_io(ec));
    run_chmod_user_rwx(addons);
    seams.sleep(std::chrono::milliseconds(500));
    return addons_write_test(root, seams);
}

}  // namespace kestrova
