/*
 * Tests whether the AddOns folder can be written, lists locked files, and adds missing owner
 * permission bits. The operations guard their path, run the `after_check` seam if it is set, and
 * then act on the guarded path. Checking and repairing the AddOns folder end in the same write
 * test, which creates a probe file and removes it again. A folder found not writable is an answer
 * in WritableCheck, while a path that fails the guard is an error.
 */
#include "services/addons/addon_permissions.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "core/dir_fd_walk.hpp"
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

// Clears probes left by runs that ended between writing and removing them. If the listing fails,
// nothing is removed and the test goes on.
void remove_stale_write_tests(const NoFollowDir& addons) {
    const auto names = addons.entry_names();
    if (!names) return;
    for (const auto& raw : *names) {
        // Removing as a file: a folder of such a name stays.
        if (utf8_lossy(raw).starts_with(kWriteTestPrefix)) ::unlinkat(addons.fd(), raw.c_str(), 0);
    }
}

// The errno of a failed write of the whole text, 0 on success.
int write_new_file(const NoFollowDir& folder, const std::string& name, std::string_view bytes) {
    // O_NOFOLLOW makes the open fail when the name is a link, so nothing is written through it.
    UniqueFd fd(::openat(folder.fd(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd) return errno;
    // errno is read into the return value before `fd` is destroyed, as closing could change it.
    return write_all(fd.get(), bytes) ? 0 : errno;
}

Result<fs::path> guarded_game_root(std::string_view game_dir) {
    const auto guarded = KESTROVA_TRY(guard_user_path(game_dir));
    return require_wow_root(guarded.canonical);
}

bool is_missing(const std::error_code& error) { return error == std::errc::no_such_file_or_directory; }

}  // namespace

void to_json(json& out, const WritableCheck& check) {
    out = json::object();
    out["writable"] = check.writable;
    if (!check.writable && check.error) out["error"] = *check.error;
}

void add_user_read_write_search(const std::filesystem::path& root, const std::filesystem::path& canonical) {
    add_guarded_owner_bits(root, canonical, OwnerBits::ReadWriteSearch, Recursive::Yes);
}

Result<WritableCheck> addons_write_test(const fs::path& game_root, const PermissionSeams& seams) {
    const auto addons = addons_dir_path(game_root);
    const auto guarded = KESTROVA_TRY(guard_built_path(addons));
    if (seams.after_check) seams.after_check();
    auto folder = open_guarded_folder(guarded, MissingFolder::Fail);
    if (folder) {
        struct stat info {};
        // Looks at the owner's write bit before any write: mode 0555 lacks 0200 and is reported
        // read-only, even where the process could still write. If fstat fails, the probe below
        // decides.
        if (::fstat(folder->fd(), &info) == 0 && (info.st_mode & S_IWUSR) == 0) {
            return WritableCheck{false, "AddOns folder is read-only (" + path_to_string(addons) + ")"};
        }
    } else if (is_missing(folder.error())) {
        folder = open_guarded_folder(guarded, MissingFolder::Create);
    }
    if (!folder) return fail(walk_error(folder.error(), addons));
    remove_stale_write_tests(*folder);
    const auto millis = seams.now_millis ? seams.now_millis() : now_unix_millis();
    const auto probe = std::string(kWriteTestPrefix) + std::to_string(millis);
    // Kept in `err` because the unlink that follows may change errno. The probe is unlinked even
    // after a failed write, which can leave a partial file.
    const int err = write_new_file(*folder, probe, kWriteTestContents);
    ::unlinkat(folder->fd(), probe.c_str(), 0);
    if (err != 0) return WritableCheck{false, os_error_text(err)};
    return WritableCheck{true, std::nullopt};
}

Result<std::vector<std::string>> detect_locked_files(std::string_view folder_path, const PermissionSeams& seams) {
    const auto guarded = KESTROVA_TRY(guard_user_path(folder_path));
    if (seams.after_check) seams.after_check();
    std::vector<std::string> locked;
    const auto folder = open_guarded_folder(guarded, MissingFolder::Fail);
    if (!folder) {
        // A folder swapped for a link since the check is no addon's: nothing of it is listed.
        if (folder.error() == link_in_the_way()) return fail(through_link_error("read", guarded.path));
        // Other open failures, a missing folder among them, give an empty list rather than an
        // error.
        return locked;
    }
    const auto names = folder->entry_names();
    if (!names) return locked;
    for (const auto& name : *names) {
        if (is_valid_utf8(name) && folder->is_locked_for_write(name)) locked.push_back(name);
    }
    return locked;
}

Result<WritableCheck> check_addons_folder_writable(std::string_view game_dir, const PermissionSeams& seams) {
    const auto root = KESTROVA_TRY(guarded_game_root(game_dir));
    return addons_write_test(root, seams);
}

Result<void> fix_file_permissions(std::string_view file_path, const PermissionSeams& seams) {
    const auto guarded = KESTROVA_TRY(guard_user_path(file_path));
    if (seams.after_check) seams.after_check();
    // Touches this one item, not what lies below it. Only a guard failure reaches the caller;
    // whether the bits changed is not reported.
    add_guarded_owner_bits(guarded.root, guarded.canonical, OwnerBits::Write, Recursive::No);
    return {};
}

Result<void> force_fix_permissions(std::string_view folder_path, const PermissionSeams& seams) {
    const auto guarded = KESTROVA_TRY(guard_user_path(folder_path));
    if (seams.after_check) seams.after_check();
    add_user_read_write_search(guarded.root, guarded.canonical);
    return {};
}

Result<WritableCheck> fix_addons_folder_permissions(std::string_view game_dir, const PermissionSeams& seams) {
    const auto root = KESTROVA_TRY(guarded_game_root(game_dir));
    const auto addons = addons_dir_path(root);
    const auto guarded = KESTROVA_TRY(guard_built_path(addons));
    if (seams.after_check) seams.after_check();
    // Creates the folder when it is missing, so the permission step has something to work on.
    if (auto created = open_guarded_folder(guarded, MissingFolder::Create); !created) {
        // An AddOns its owner may not read is still there to repair.
        if (created.error() != std::errc::permission_denied) return fail(walk_error(created.error(), addons));
    }
    add_user_read_write_search(guarded.root, guarded.canonical);
    seams.sleep(std::chrono::milliseconds(500));
    // The test guards and opens the path afresh, so it judges the mode after the repair;
    // `after_check` runs a second time through it.
    return addons_write_test(root, seams);
}

}  // namespace kestrova
