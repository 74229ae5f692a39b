#include "services/addons/undo_staging.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

#include "core/file_helpers.hpp"
#include "core/paths.hpp"
#include "core/safe_delete.hpp"
#include "core/text.hpp"
#include "core/uuid.hpp"
#include "services/addons/addon_folders.hpp"
#include "services/addons/user_files.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kKeepWindowMillis = 30'000;

std::uint64_t now_of(const UndoSeams& seams) {
    return seams.now_millis ? seams.now_millis() : now_unix_millis();
}

Result<void> move_of(const UndoSeams& seams, const fs::path& source, const fs::path& destination) {
    if (seams.move) return seams.move(source, destination);
    return move_dir_with_fallback(source, destination, seams.sleep);
}

bool exists_following_links(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool is_retryable_rename_errno(int err) {
    return err == EACCES || err == EPERM || err == EAGAIN || err == EIO || err == EPIPE;
}

Result<fs::path> guarded_addons_dir(std::string_view addons_dir) {
    const auto guarded = KESTROVA_TRY(guard_user_path(addons_dir));
    return check_addons_dir(guarded.path);
}

Result<fs::path> batch_dir(const fs::path& root, std::string_view undo_id) {
    auto batch = root / undo_id;
    if (!is_path_inside(batch, root)) return fail("INVALID_PATH", "Invalid undo batch path");
    return batch;
}

struct FolderEntry {
    std::string raw;
    std::string name;  // lossy text
};

// Real folders of a listing, in listing order; a link is not a folder.
Result<std::optional<std::vector<FolderEntry>>> list_folders(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec == std::errc::no_such_file_or_directory) return std::nullopt;
    if (ec) return fail(command_error_from_io(ec));
    std::vector<FolderEntry> folders;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code type_ec;
        if (it->symlink_status(type_ec).type() != fs::file_type::directory || type_ec) continue;
        const auto raw = it->path().filename().native();
        folders.push_back({raw, utf8_lossy(raw)});
    }
    return folders;
}

// Decimal milliseconds at the start of a batch name ("+" allowed), as at most 128 bits.
std::optional<unsigned __int128> batch_millis(std::string_view name) {
    auto digits = name.substr(0, name.find('-'));
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    unsigned __int128 value = 0;
    constexpr auto kMax = ~static_cast<unsigned __int128>(0);
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<unsigned>(c - '0');
        if (value > (kMax - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool is_stale(const std::string& name, const std::vector<std::string>& kept, std::uint64_t now) {
    if (std::find(kept.begin(), kept.end(), name) == kept.end()) return true;
    const auto created = batch_millis(name);
    if (!created) return false;
    const auto age = *created >= now ? 0 : now - static_cast<std::uint64_t>(*created);
    return age > kKeepWindowMillis;
}

// Moves staged folders back, newest first. The batch goes only when it is empty: a folder that
// could not be moved back stays staged rather than being deleted with it.
void roll_back(const std::vector<std::string>& moved, const fs::path& addons, const fs::path& batch,
               const UndoSeams& seams) {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        (void)move_of(seams, batch / *it, addons / *it);
    }
    ::rmdir(batch.c_str());
}

}  // namespace

void to_json(json& out, const UndoStageResult& result) {
    out = json::object();
    out["undoId"] = result.undo_id;
    out["folders"] = result.folders;
}

void to_json(json& out, const UndoRestoreResult& result) {
    out = json::object();
    out["restored"] = result.restored;
    out["skipped"] = result.skipped;
}

bool is_valid_undo_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

Result<fs::path> undo_root_dir(const fs::path& addons) {
    auto trimmed = addons;
    if (!trimmed.has_filename()) trimmed = trimmed.parent_path();
    if (!trimmed.has_parent_path() || trimmed.parent_path() == trimmed) {
        return fail("INVALID_PATH", "Invalid AddOns directory");
    }
    const auto parent = trimmed.parent_path();
    auto root = parent / kUndoFolderName;
    if (!is_path_inside(root, parent)) return fail("INVALID_PATH", "Invalid undo directory");
    return root;
}

Result<void> move_dir_with_fallback(const fs::path& source, const fs::path& destination,
                                    const Sleeper& sleep) {
    std::error_code ec;
    fs::create_directories(destination.parent_path(), ec);
    if (ec) return fail(command_error_from_io(ec));
    if (::rename(source.c_str(), destination.c_str()) == 0) return {};
    if (is_retryable_rename_errno(errno)) {
        make_writable(source, Recursive::Yes);
        sleep(std::chrono::milliseconds(150));
        if (::rename(source.c_str(), destination.c_str()) == 0) return {};
    }
    KESTROVA_TRY_VOID(copy_path_recursive(source, destination));
    return safe_remove_path(source, sleep);
}

Result<UndoStageResult> stage_addon_folders_for_undo(std::string_view addons_dir,
                                                     const std::vector<std::string>& folder_names,
                                                     const UndoSeams& seams) {
    const auto addons = KESTROVA_TRY(guarded_addons_dir(addons_dir));
    std::vector<std::string> names;
    for (const auto& name : folder_names) {
        if (is_valid_folder_name(name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    if (names.empty()) return fail("INVALID_FOLDERS", "No valid addon folders to stage");

    const auto root = KESTROVA_TRY(undo_root_dir(addons));
    const auto undo_id = std::to_string(now_of(seams)) + "-" + random_uuid_v4().substr(0, 8);
    const auto batch = KESTROVA_TRY(batch_dir(root, undo_id));
    std::error_code ec;
    fs::create_directories(batch, ec);
    if (ec) return fail(command_error_from_io(ec));

    std::vector<std::string> moved;
    std::optional<CommandError> failure;
    for (const auto& name : names) {
        const auto source = addons / name;
        const auto destination = batch / name;
        if (!is_path_inside(source, addons) || !is_path_inside(destination, batch)) continue;
        if (!exists_following_links(source)) continue;
        if (auto result = move_of(seams, source, destination); !result) {
            failure = std::move(result).error();
            break;
        }
        moved.push_back(name);
    }
    if (!failure && moved.empty())
        failure = command_error_new("NOT_FOUND", "No addon folders were found to delete");
    if (failure) {
        roll_back(moved, addons, batch, seams);
        return fail(std::move(*failure));
    }
    return UndoStageResult{undo_id, std::move(moved)};
}

Result<UndoRestoreResult> restore_staged_addon_folders(std::string_view addons_dir, std::string_view undo_id,
                                                       const UndoSeams& seams) {
    const auto addons = KESTROVA_TRY(guarded_addons_dir(addons_dir));
    if (!is_valid_undo_id(undo_id)) return fail("INVALID_UNDO_ID", "Invalid undo id");
    const auto root = KESTROVA_TRY(undo_root_dir(addons));
    const auto batch = KESTROVA_TRY(batch_dir(root, undo_id));
    const auto folders = KESTROVA_TRY(list_folders(batch));
    UndoRestoreResult result;
    if (!folders) return result;
    for (const auto& folder : *folders) {
        if (!is_valid_folder_name(folder.name)) continue;
        const auto source = batch / folder.raw;
        const auto destination = addons / folder.raw;
        if (!is_path_inside(source, batch) || !is_path_inside(destination, addons) ||
            exists_following_links(destination)) {
            result.skipped.push_back(folder.name);
            continue;
        }
        // On failure the batch stays as it is, with every folder not yet moved back.
        KESTROVA_TRY_VOID(move_of(seams, source, destination));
        result.restored.push_back(folder.name);
    }
    // A folder that could not be put back stays staged: the stale purge ends the batch later.
    if (result.skipped.empty()) (void)safe_remove_path(batch, seams.sleep);
    return result;
}

Result<void> purge_staged_addon_folders(std::string_view addons_dir, std::string_view undo_id) {
    const auto addons = KESTROVA_TRY(guarded_addons_dir(addons_dir));
    if (!is_valid_undo_id(undo_id)) return {};
    const auto root = KESTROVA_TRY(undo_root_dir(addons));
    const auto batch = root / undo_id;
    if (!is_path_inside(batch, root)) return {};
    return safe_remove_path(batch);
}

Result<void> purge_stale_addon_undo(std::string_view addons_dir, const std::vector<std::string>& keep_ids,
                                    const UndoSeams& seams) {
    const auto addons = KESTROVA_TRY(guarded_addons_dir(addons_dir));
    const auto root = KESTROVA_TRY(undo_root_dir(addons));
    std::vector<std::string> kept;
    std::copy_if(keep_ids.begin(), keep_ids.end(), std::back_inserter(kept), is_valid_undo_id);
    const auto now = now_of(seams);
    const auto folders = KESTROVA_TRY(list_folders(root));
    if (!folders) return {};
    for (const auto& folder : *folders) {
        // Trash items of earlier deletions are already on their way out.
        if (folder.name.starts_with(kTrashPrefix) || !is_stale(folder.name, kept, now)) continue;
        const auto batch = root / folder.raw;
        if (is_path_inside(batch, root)) (void)safe_remove_path(batch, seams.sleep);
    }
    return {};
}

}  // namespace kestrova
