#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/dir_fd_walk.hpp"
#include "core/result.hpp"
#include "core/sleeper.hpp"

namespace kestrova {

// An undo batch an install moves old folders into holds a journal while its placement runs: the
// AddOns listing taken before the first folder moved. The journal goes once the new version's
// record is written; a batch that still holds it after the app stopped belongs to a placement that
// never finished and is rolled back from it, never purged. A batch whose old folders could not be
// put back is marked kept aside instead, and waits for the user.
inline constexpr std::string_view kPlacingMarker = ".placing";
inline constexpr std::string_view kKeptAsideMarker = ".kept-aside";

// How long a kept-aside batch waits for the user before the stale purge may end it.
inline constexpr std::uint64_t kKeptAsideMillis = 7ULL * 24 * 60 * 60 * 1000;

enum class BatchState { Plain, Placing, KeptAside };

BatchState batch_state(const NoFollowDir& batch);

// Written durably (a temporary sibling, fsync, rename) before the first folder moves: a batch that
// holds any old folder always holds its journal too.
Result<void> write_placement_journal(const NoFollowDir& addons, const NoFollowDir& batch);

// The placement finished: the batch becomes an ordinary one that a purge may end.
Result<void> finish_placement(const NoFollowDir& batch);

// The old folders stay aside for the user; a placing batch's journal becomes the kept-aside mark.
Result<void> keep_placement_aside(const NoFollowDir& batch);

using EntryMover = std::function<Result<void>(const NoFollowDir&, const NoFollowDir&, const std::string&)>;

// Rolls the placing batch `id` of `root` back: every AddOns entry the journal does not name, or
// that the batch holds an old copy of, is removed, then the old folders go back and the batch is
// removed. When the new entries cannot all be removed (or the journal cannot be read), or an old
// folder cannot go back, nothing more is moved and the batch is kept aside. Answers whether the
// batch was rolled back whole.
bool roll_back_placement(const NoFollowDir& addons, const NoFollowDir& root, const std::string& id,
                         const EntryMover& move, const Sleeper& sleep);

}  // namespace kestrova
