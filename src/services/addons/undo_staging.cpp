#include "services/addons/undo_staging.hpp"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

#include "core/file_helpers.hpp"
#include "core/paths.hpp"
#include "core/safe_delete.hpp"
#include "core/text.hpp"
#include "core/uuid.hpp"
#include "services/addons/addon_folders.hpp"
#include "services/addons/extractions_in_flight.hpp"
#include "services/addons/undo_placement.hpp"
#include "services/addons/user_files.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kKeepWindowMillis = 30'000;
// Where a folder moved by copying is put together; one move at a time lands in a folder.
constexpr std::string_view kMovingName = ".kestrova-moving";

std::uint64_t now_of(const UndoSeams& seams) {
    return seams.now_millis ? seams.now_millis() : now_unix_millis();
}

Result<void> move_of(const UndoSeams& seams, const NoFollowDir& from, const NoFollowDir& to, const std::string& name) {
    if (seams.move) return seams.move(from, to, name);
    return move_dir_with_fallback(from, to, name, seams.sleep);
}

// The entry's metadata read through a link at `name`, as the path form of the test does.
bool exists_following_links(const NoFollowDir& folder, const std::string& name) {
    struct stat info {};
    return ::fstatat(folder.fd(), name.c_str(), &info, 0) == 0;
}

bool is_retryable_rename_errno(int err) {
    return err == EACCES || err == EPERM || err == EAGAIN || err == EIO || err == EPIPE;
}

bool is_missing(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

// The checked places of one command: AddOns and the folder above it, each as the guard admitted it.
struct UndoPlaces {
    GuardedPath addons;
    GuardedPath parent;
    fs::path root;  // the undo root as named, for errors
};

Result<UndoPlaces> check_places(std::string_view addons_dir) {
    auto guarded = KESTROVA_TRY(guard_user_path(addons_dir));
    const auto addons = KESTROVA_TRY(check_addons_dir(guarded.path));
    auto root = KESTROVA_TRY(undo_root_dir(addons));
    auto parent = KESTROVA_TRY(guard_built_path(root.parent_path()));
    return UndoPlaces{std::move(guarded), std::move(parent), std::move(root)};
}

CommandError place_error(const std::error_code& error, const fs::path& shown) {
    return walk_error(error, shown, "use");
}

NoFollowDir::Walked<NoFollowDir> open_addons(const UndoPlaces& places, MissingFolder missing) {
    return open_guarded_folder(places.addons, missing);
}

// The undo root is the app's own folder: a link there is refused like any other, never followed.
NoFollowDir::Walked<NoFollowDir> open_undo_root(const UndoPlaces& places, MissingFolder missing) {
    auto parent = open_guarded_folder(places.parent, missing);
    if (!parent) return parent;
    return parent->open_child(std::string(kUndoFolderName), missing);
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

// A batch whose name carries no time has no age: it is never old enough to go.
std::uint64_t age_of(const std::string& name, std::uint64_t now) {
    const auto created = batch_millis(name);
    if (!created) return 0;
    return *created >= now ? 0 : now - static_cast<std::uint64_t>(*created);
}

bool is_stale(const std::string& name, const std::vector<std::string>& kept, std::uint64_t now) {
    if (std::find(kept.begin(), kept.end(), name) == kept.end()) return true;
    return age_of(name, now) > kKeepWindowMillis;
}

// A kept-aside old version waits for the user, whoever remembers it, until its bound has passed.
bool is_stale_kept_aside(const std::string& name, std::uint64_t now) {
    return age_of(name, now) > kKeptAsideMillis;
}

BatchState state_of(const NoFollowDir& root, const std::string& raw) {
    auto batch = root.open_child(raw, MissingFolder::Fail);
    return batch ? batch_state(*batch) : BatchState::Plain;
}

// A placement's batch is named after a time later than every placing batch's, so rolling back
// by the time in the names, newest first, undoes placements in the reverse order they were made.
std::uint64_t placement_millis(const NoFollowDir& root, std::uint64_t now) {
    auto next = now;
    for (const auto& raw : root.entry_names().value_or(std::vector<std::string>{})) {
        const auto created = batch_millis(raw);
        if (!created || *created < next || *created >= ~std::uint64_t{0}) continue;
        if (root.entry_type(raw) == S_IFDIR && state_of(root, raw) == BatchState::Placing) {
            next = static_cast<std::uint64_t>(*created) + 1;
        }
    }
    return next;
}

// Moves staged folders back, newest first. The batch goes only when every folder went back: one
// that could not stays staged (and a placement's batch is kept aside) rather than being deleted.
void roll_back(const std::vector<std::string>& moved, const NoFollowDir& addons, const NoFollowDir& root,
               const NoFollowDir& batch, const std::string& undo_id, const UndoSeams& seams) {
    bool whole = true;
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        if (!move_of(seams, batch, addons, *it)) whole = false;
    }
    if (!whole) {
        if (batch_state(batch) == BatchState::Placing) (void)keep_placement_aside(batch);
        return;
    }
    (void)finish_placement(batch);
    ::unlinkat(root.fd(), undo_id.c_str(), AT_REMOVEDIR);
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

Result<void> move_dir_with_fallback(const NoFollowDir& from, const NoFollowDir& to, const std::string& name,
                                    const Sleeper& sleep) {
    const auto rename = [&] { return ::renameat(from.fd(), name.c_str(), to.fd(), name.c_str()) == 0; };
    if (rename()) return {};
    if (is_retryable_rename_errno(errno)) {
        from.add_owner_bits(name, OwnerBits::Write, Recursive::Yes);
        sleep(std::chrono::milliseconds(150));
        if (rename()) return {};
    }
    // Copied under a hidden name and renamed into place: a copy cut short (the app killed, say)
    // never stands under the folder's own name, so a batch never passes a part for the whole.
    const std::string part(kMovingName);
    (void)safe_remove_entry(to, part, to.path_of(part), sleep);
    auto copied = copy_entry_between(from, name, to, part);
    if (copied && ::renameat(to.fd(), part.c_str(), to.fd(), name.c_str()) != 0) {
        copied = fail(command_error_from_errno(errno));
    }
    if (!copied) {
        (void)safe_remove_entry(to, part, to.path_of(part), sleep);
        return copied;
    }
    return safe_remove_entry(from, name, from.path_of(name), sleep);
}

Result<UndoStageResult> stage_addon_folders_for_undo(std::string_view addons_dir,
                                                     const std::vector<std::string>& folder_names,
                                                     const UndoSeams& seams, StageFor for_what) {
    const auto places = KESTROVA_TRY(check_places(addons_dir));
    std::vector<std::string> names;
    for (const auto& name : folder_names) {
        if (is_valid_folder_name(name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    if (names.empty()) return fail("INVALID_FOLDERS", "No valid addon folders to stage");

    const auto suffix = "-" + random_uuid_v4().substr(0, 8);
    if (!is_path_inside(places.root / (std::to_string(now_of(seams)) + suffix), places.root))
        return fail("INVALID_PATH", "Invalid undo batch path");
    if (seams.after_check) seams.after_check();

    auto addons = open_addons(places, MissingFolder::Fail);
    if (!addons && is_missing(addons.error())) return fail("NOT_FOUND", "No addon folders were found to delete");
    if (!addons) return fail(place_error(addons.error(), places.addons.path));
    auto root = open_undo_root(places, MissingFolder::Create);
    if (!root) return fail(place_error(root.error(), places.root));
    const auto millis = for_what == StageFor::Placement ? placement_millis(*root, now_of(seams)) : now_of(seams);
    const auto undo_id = std::to_string(millis) + suffix;
    auto batch = root->open_child(undo_id, MissingFolder::Create);
    if (!batch) return fail(place_error(batch.error(), places.root / undo_id));
    if (for_what == StageFor::Placement) {
        if (auto journal = write_placement_journal(*addons, *batch); !journal) {
            (void)safe_remove_entry(*root, undo_id, places.root / undo_id, seams.sleep);
            return fail(std::move(journal).error());
        }
    }

    std::vector<std::string> moved;
    std::optional<CommandError> failure;
    for (const auto& name : names) {
        if (!exists_following_links(*addons, name)) continue;
        if (auto result = move_of(seams, *addons, *batch, name); !result) {
            failure = std::move(result).error();
            break;
        }
        moved.push_back(name);
    }
    if (!failure && moved.empty())
        failure = command_error_new("NOT_FOUND", "No addon folders were found to delete");
    if (failure) {
        roll_back(moved, *addons, *root, *batch, undo_id, seams);
        return fail(std::move(*failure));
    }
    return UndoStageResult{undo_id, std::move(moved)};
}

Result<UndoRestoreResult> restore_staged_addon_folders(std::string_view addons_dir, std::string_view undo_id,
                                                       const UndoSeams& seams) {
    const auto places = KESTROVA_TRY(check_places(addons_dir));
    if (!is_valid_undo_id(undo_id)) return fail("INVALID_UNDO_ID", "Invalid undo id");
    const std::string id(undo_id);
    if (!is_path_inside(places.root / id, places.root)) return fail("INVALID_PATH", "Invalid undo batch path");
    if (seams.after_check) seams.after_check();

    UndoRestoreResult result;
    auto root = open_undo_root(places, MissingFolder::Fail);
    if (!root && is_missing(root.error())) return result;
    if (!root) return fail(place_error(root.error(), places.root));
    auto batch = root->open_child(id, MissingFolder::Fail);
    if (!batch && is_missing(batch.error())) return result;
    if (!batch) return fail(place_error(batch.error(), places.root / id));
    const auto names = KESTROVA_TRY(batch->entry_names());
    std::optional<NoFollowDir> addons;
    for (const auto& raw : names) {
        if (batch->entry_type(raw) != S_IFDIR) continue;
        const auto name = utf8_lossy(raw);
        if (!is_valid_folder_name(name)) continue;
        if (!addons) {
            auto opened = open_addons(places, MissingFolder::Create);
            if (!opened) return fail(place_error(opened.error(), places.addons.path));
            addons = std::move(*opened);
        }
        if (exists_following_links(*addons, raw)) {
            result.skipped.push_back(name);
            continue;
        }
        // On failure the batch stays as it is, with every folder not yet moved back.
        if (auto moved = move_of(seams, *batch, *addons, raw); !moved) {
            if (batch_state(*batch) == BatchState::Placing) (void)keep_placement_aside(*batch);
            return fail(std::move(moved).error());
        }
        result.restored.push_back(name);
    }
    // A folder that could not be put back stays staged: the stale purge ends the batch later, and
    // an install's old version waits as kept aside, never rolled back over what now stands.
    if (result.skipped.empty()) (void)safe_remove_entry(*root, id, places.root / id, seams.sleep);
    else if (batch_state(*batch) == BatchState::Placing) (void)keep_placement_aside(*batch);
    return result;
}

Result<void> purge_staged_addon_folders(std::string_view addons_dir, std::string_view undo_id,
                                        const UndoSeams& seams) {
    const auto places = KESTROVA_TRY(check_places(addons_dir));
    if (!is_valid_undo_id(undo_id)) return {};
    const std::string id(undo_id);
    if (!is_path_inside(places.root / id, places.root)) return {};
    if (seams.after_check) seams.after_check();
    auto root = open_undo_root(places, MissingFolder::Fail);
    if (!root && is_missing(root.error())) return {};
    if (!root) return fail(place_error(root.error(), places.root));
    return safe_remove_entry(*root, id, places.root / id, seams.sleep);
}

Result<void> purge_stale_addon_undo(std::string_view addons_dir, const std::vector<std::string>& keep_ids,
                                    const UndoSeams& seams) {
    const auto places = KESTROVA_TRY(check_places(addons_dir));
    std::vector<std::string> kept;
    std::copy_if(keep_ids.begin(), keep_ids.end(), std::back_inserter(kept), is_valid_undo_id);
    const auto now = now_of(seams);
    if (seams.after_check) seams.after_check();
    auto root = open_undo_root(places, MissingFolder::Fail);
    if (!root && is_missing(root.error())) return {};
    if (!root) return fail(place_error(root.error(), places.root));

    std::vector<std::string> plain;
    std::vector<std::string> placing;
    for (const auto& raw : KESTROVA_TRY(root->entry_names())) {
        const auto name = utf8_lossy(raw);
        // Trash items of earlier deletions are already on their way out.
        if (root->entry_type(raw) != S_IFDIR || name.starts_with(kTrashPrefix)) continue;
        switch (state_of(*root, raw)) {
            case BatchState::Placing:
                // One the page still holds is its own placement's; one an extraction may still be
                // filling in for (a reloaded page's) waits for a later scan.
                if (std::find(kept.begin(), kept.end(), name) == kept.end()) placing.push_back(raw);
                break;
            case BatchState::KeptAside:
                if (is_stale_kept_aside(name, now)) plain.push_back(raw);
                break;
            case BatchState::Plain:
                if (is_stale(name, kept, now)) plain.push_back(raw);
                break;
        }
    }
    if (!placing.empty() && !any_extraction_in_flight()) {
        std::sort(placing.begin(), placing.end(), [](const std::string& a, const std::string& b) {
            const auto ta = batch_millis(a).value_or(0);
            const auto tb = batch_millis(b).value_or(0);
            return ta != tb ? ta > tb : a > b;
        });
        auto addons = open_addons(places, MissingFolder::Fail);
        if (!addons) return fail(place_error(addons.error(), places.addons.path));
        const EntryMover move = [&](const NoFollowDir& from, const NoFollowDir& to, const std::string& name) {
            return move_of(seams, from, to, name);
        };
        for (const auto& raw : placing) (void)roll_back_placement(*addons, *root, raw, move, seams.sleep);
    }
    for (const auto& raw : plain) (void)safe_remove_entry(*root, raw, places.root / raw, seams.sleep);
    return {};
}

Result<void> mark_staged_placement(std::string_view addons_dir, const std::vector<std::string>& undo_ids,
                                   PlacementOutcome outcome, const UndoSeams& seams) {
    const auto places = KESTROVA_TRY(check_places(addons_dir));
    if (seams.after_check) seams.after_check();
    auto root = open_undo_root(places, MissingFolder::Fail);
    if (!root && is_missing(root.error())) return {};
    if (!root) return fail(place_error(root.error(), places.root));
    for (const auto& id : undo_ids) {
        if (!is_valid_undo_id(id)) continue;
        auto batch = root->open_child(id, MissingFolder::Fail);
        if (!batch && is_missing(batch.error())) continue;
        if (!batch) return fail(place_error(batch.error(), places.root / id));
        KESTROVA_TRY_VOID(outcome == PlacementOutcome::Finished ? finish_placement(*batch) : keep_placement_aside(*batch));
    }
    return {};
}

}  // namespace kestrova
