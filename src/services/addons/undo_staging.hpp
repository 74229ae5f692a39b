#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dir_fd_walk.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "core/sleeper.hpp"

namespace kestrova {

inline constexpr std::string_view kUndoFolderName = ".kestrova-undo";

struct UndoStageResult {
    std::string undo_id;
    std::vector<std::string> folders;
};

struct UndoRestoreResult {
    std::vector<std::string> restored;
    std::vector<std::string> skipped;
};

void to_json(json& out, const UndoStageResult& result);
void to_json(json& out, const UndoRestoreResult& result);

// Moves the entry `name` of the first folder to the same name in the second.
using FolderMover = std::function<Result<void>(const NoFollowDir&, const NoFollowDir&, const std::string&)>;

struct UndoSeams {
    std::function<std::uint64_t()> now_millis;  // empty: the wall clock
    Sleeper sleep = real_sleeper();
    FolderMover move;                   // empty: move_dir_with_fallback
    std::function<void()> after_check;  // runs between the checks and the first act
};

// What a batch is for: a delete's Undo, or an install's old version until its placement finishes.
enum class StageFor { Delete, Placement };

// 1 to 64 characters, each an ASCII letter, digit or "-".
bool is_valid_undo_id(std::string_view id);

// <parent of AddOns>/.kestrova-undo (not created here).
Result<std::filesystem::path> undo_root_dir(const std::filesystem::path& addons);

// Renames `name` from one folder to the other, both held open; after a permission-like failure the
// owner-write bits are added and the rename tried once more; otherwise (another file system, say)
// a copy and a safe delete of the source, all relative to the two folders and never through a link.
Result<void> move_dir_with_fallback(const NoFollowDir& from, const NoFollowDir& to, const std::string& name,
                                    const Sleeper& sleep = real_sleeper());

// The commands; each starts with the user-path guard and the AddOns folder check. AddOns and the
// undo root are then reached from their guard roots by descriptor: no link below the game's own
// folders is followed, and an undo root that is a link is refused, never followed nor deleted.
Result<UndoStageResult> stage_addon_folders_for_undo(std::string_view addons_dir,
                                                     const std::vector<std::string>& folder_names,
                                                     const UndoSeams& seams = {}, StageFor for_what = StageFor::Delete);
Result<UndoRestoreResult> restore_staged_addon_folders(std::string_view addons_dir, std::string_view undo_id,
                                                       const UndoSeams& seams = {});
Result<void> purge_staged_addon_folders(std::string_view addons_dir, std::string_view undo_id,
                                        const UndoSeams& seams = {});
// Placing batches the page no longer knows are rolled back first (newest first), unless an
// extraction still runs; then stale batches are purged. A kept-aside batch is stale only after
// kKeptAsideMillis.
Result<void> purge_stale_addon_undo(std::string_view addons_dir, const std::vector<std::string>& keep_ids,
                                    const UndoSeams& seams = {});

enum class PlacementOutcome { Finished, KeptAside };

// Marks the placing batches `undo_ids` finished (their placement's record is written) or kept aside.
// Missing batches are passed over.
Result<void> mark_staged_placement(std::string_view addons_dir, const std::vector<std::string>& undo_ids,
                                   PlacementOutcome outcome, const UndoSeams& seams = {});

}  // namespace kestrova
