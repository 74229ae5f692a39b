/*
 * Drives one update run from check to installed package and turns each step into events for the
 * page. The updater is created only after the run holds its lock, and a failure at any step ends
 * the run early. Success sets the shared ready flag, which install_update requires before it
 * restarts the program.
 */
#include "services/updater/update_check.hpp"

#include <algorithm>
#include <iostream>
#include <mutex>

#include "core/text.hpp"

namespace kestrova {
namespace {

json update_info(const AvailableUpdate& update) {
    json info = json::object();
    info["version"] = update.version;
    // Absent notes and notes of nothing but whitespace both become null, so the page has one case
    // to handle.
    const bool blank = !update.notes || trim_unicode_whitespace(*update.notes).empty();
    info["notes"] = blank ? json(nullptr) : json(*update.notes);
    return info;
}

}  // namespace

// Matches by wording, so it is tied to the messages of Updater::check: its "Could not fetch"
// errors stay silent, while "Update server answered HTTP status 500" reaches the page. Rewording
// those messages changes what users see.
bool is_silent_check_error(std::string_view text) {
    // The needles are ASCII, so ASCII folding finds them wherever full lower-casing would.
    const std::string lower = ascii_lowercase(text);
    for (std::string_view needle : {"404", "not found", "latest.json", "could not fetch"}) {
        if (lower.find(needle) != std::string::npos) return true;
    }
    return false;
}

void run_update_check(EventSink& events, UpdateState& state, const UpdaterFactory& make_updater) {
    static std::mutex one_run_at_a_time;
    // try_to_lock makes a second caller leave at once instead of queueing a second run behind the
    // first.
    std::unique_lock lock(one_run_at_a_time, std::try_to_lock);
    if (!lock.owns_lock()) return;

    events.emit("update-checking", nullptr);
    auto updater = make_updater();
    if (!updater) {
        std::cerr << "[Kestrova] Updater unavailable: " << updater.error() << '\n';
        return;
    }
    auto checked = updater->check();
    if (!checked) {
        if (!is_silent_check_error(checked.error())) events.emit("update-error", checked.error());
        return;
    }
    if (!checked->has_value()) {
        events.emit("update-not-available", nullptr);
        return;
    }
    const AvailableUpdate& update = **checked;
    const json info = update_info(update);
    events.emit("update-available", info);

    std::uint64_t received = 0;
    auto installed = updater->download_and_install(update, [&](std::size_t chunk, std::optional<std::uint64_t> total) {
        received += chunk;
        std::uint64_t percent = 0;
        // Capped at 99 because the bytes arrive before verification and installation; 100 is sent
        // once both succeeded. 512 of 2048 bytes give 25, all 2048 give 99. An unknown or zero
        // total reports 0.
        if (total && *total != 0) percent = std::min<std::uint64_t>(received * 100 / *total, 99);
        events.emit("update-progress", percent);
    });
    if (!installed) {
        events.emit("update-error", installed.error());
        return;
    }
    // Set before the events go out, so a page that answers "update-downloaded" at once with
    // install_update finds the flag on.
    state.ready.exchange(true);
    events.emit("update-progress", 100);
    events.emit("update-downloaded", info);
}

Result<json> install_update(UpdateState& state, const std::function<std::string()>& restart) {
    if (!state.ready.load()) return fail("NO_UPDATE", "No downloaded update is ready to install.");
    // Returning means the restart did not happen; the installed update still runs at the next start.
    return fail("RESTART_FAILED", "Could not restart into the installed update: " + restart());
}

}  // namespace kestrova
