/*
 * Keeps the state of an undo batch as marker files inside the batch folder, so it outlives the
 * process, and undoes a placement that never finished. The journal is written first; afterwards
 * finish_placement drops it, or keep_placement_aside turns it into the other mark.
 * roll_back_placement compares the journal with the present AddOns listing, clears what the
 * placement brought, and only then moves the old folders back.
 */
#include "services/addons/undo_placement.hpp"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <vector>

#include "core/file_read.hpp"
#include "core/safe_delete.hpp"
#include "core/text.hpp"
#include "services/addons/addon_folders.hpp"

namespace kestrova {
namespace {

// The journal: a header, each AddOns entry name, and an end mark, each ending in NUL (no entry
// name holds one, and none is "."), so a journal cut short never reads as a whole one.
constexpr std::string_view kJournalHeader = "kestrova-placement-1";
constexpr std::string_view kJournalEnd = ".";
constexpr std::size_t kJournalReadLimit = std::size_t{16} << 20;

// For the names A and B the text is the header, A, B and ".", each followed by NUL.
std::string journal_text(const std::vector<std::string>& names) {
    std::string text(kJournalHeader);
    text.push_back('\0');
    for (const auto& name : names) {
        text += name;
        text.push_back('\0');
    }
    text += kJournalEnd;
    text.push_back('\0');
    return text;
}

std::optional<std::set<std::string>> parse_journal(std::string_view text) {
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const auto end = text.find('\0');
        if (end == std::string_view::npos) return std::nullopt;
        parts.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    // Header and end mark alone are a valid journal: AddOns was empty, so whatever stands there
    // now counts as placed. A journal cut right after a name fails on the missing end mark.
    if (parts.size() < 2 || parts.front() != kJournalHeader || parts.back() != kJournalEnd) return std::nullopt;
    return std::set<std::string>(parts.begin() + 1, parts.end() - 1);
}

std::optional<std::set<std::string>> read_journal(const NoFollowDir& batch) {
    auto file = batch.open_regular(std::string(kPlacingMarker));
    if (!file) return std::nullopt;
    auto text = read_open_file(file->get(), kJournalReadLimit);
    if (!text) return std::nullopt;
    return parse_journal(*text);
}

bool has_entry(const NoFollowDir& folder, std::string_view name) {
    return folder.entry_type(std::string(name)).has_value();
}

}  // namespace

BatchState batch_state(const NoFollowDir& batch) {
    // The journal is looked for first, so a batch holding both marks counts as placing.
    if (has_entry(batch, kPlacingMarker)) return BatchState::Placing;
    if (has_entry(batch, kKeptAsideMarker)) return BatchState::KeptAside;
    return BatchState::Plain;
}

Result<void> write_placement_journal(const NoFollowDir& addons, const NoFollowDir& batch) {
    const auto names = KESTROVA_TRY(addons.entry_names());
    if (auto error = batch.write_file(std::string(kPlacingMarker), journal_text(names))) {
        return fail(walk_error(error, batch.path_of(std::string(kPlacingMarker))));
    }
    return {};
}

Result<void> finish_placement(const NoFollowDir& batch) {
    // A journal already gone is success, so calling this twice, or on a plain batch, does no harm.
    if (::unlinkat(batch.fd(), std::string(kPlacingMarker).c_str(), 0) != 0 && errno != ENOENT) {
        return fail(command_error_from_errno(errno));
    }
    return {};
}

Result<void> keep_placement_aside(const NoFollowDir& batch) {
    const std::string placing(kPlacingMarker);
    const std::string kept(kKeptAsideMarker);
    // One rename swaps the marks, so there is no moment at which the batch has neither and would
    // pass for a plain one.
    if (::renameat(batch.fd(), placing.c_str(), batch.fd(), kept.c_str()) == 0) return {};
    if (errno != ENOENT) return fail(command_error_from_errno(errno));
    if (has_entry(batch, kKeptAsideMarker)) return {};
    // There was no journal to rename. An empty file will do, since batch_state looks only at
    // whether the mark exists.
    if (auto error = batch.write_file(kept, "")) return fail(walk_error(error, batch.path_of(kept)));
    return {};
}

bool roll_back_placement(const NoFollowDir& addons, const NoFollowDir& root, const std::string& id,
                         const EntryMover& move, const Sleeper& sleep) {
    auto batch = root.open_child(id, MissingFolder::Fail);
    if (!batch) return false;
    std::vector<std::string> old_folders;
    for (const auto& name : batch->entry_names().value_or(std::vector<std::string>{})) {
        // The name is checked as readable text but kept as raw bytes, which the later calls need
        // to find the entry. The marker files are no folders and drop out here.
        if (batch->entry_type(name) == S_IFDIR && is_valid_folder_name(utf8_lossy(name))) old_folders.push_back(name);
    }
    const auto journal = read_journal(*batch);
    // Without a readable journal nobody can tell new entries from old ones, so nothing in AddOns
    // is removed.
    bool cleared = journal.has_value();
    if (cleared) {
        const auto listed = addons.entry_names();
        cleared = listed.has_value();
        for (const auto& name : listed.value_or(std::vector<std::string>{})) {
            // Trash items of earlier deletions are already on their way out.
            if (name.starts_with(kTrashPrefix)) continue;
            const bool placed = !journal->contains(name);
            const bool replaces_old = std::find(old_folders.begin(), old_folders.end(), name) != old_folders.end();
            // Example: the journal names A and B, the batch holds A, and AddOns now has A, B and
            // C. A is removed as the new copy of an old folder, C as newly placed, and B stays.
            if (!placed && !replaces_old) continue;
            if (!safe_remove_entry(addons, name, addons.path_of(name), sleep)) cleared = false;
        }
    }
    // Never put the old version back over remains of the new one.
    if (!cleared) {
        (void)keep_placement_aside(*batch);
        return false;
    }
    bool whole = true;
    for (const auto& name : old_folders) {
        // An entry still standing under the name is not overwritten. One folder that fails does
        // not stop the others from going back.
        if (has_entry(addons, name) || !move(*batch, addons, name)) whole = false;
    }
    if (!whole) {
        (void)keep_placement_aside(*batch);
        return false;
    }
    // The journal goes last, with the batch. If a run stops between moves, a repeat leaves the
    // folders already back alone: the journal names them and the batch no longer holds them.
    return safe_remove_entry(root, id, root.path_of(id), sleep).has_value();
}

}  // namespace kestrova
