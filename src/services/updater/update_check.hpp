#pragma once

#include <functional>
#include <string>

#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "services/updater/update_state.hpp"
#include "services/updater/updater.hpp"

namespace kestrova {

using UpdaterFactory = std::function<std::expected<Updater, std::string>()>;

// One whole update run, reported only through the update events. A run that starts while another is
// still going returns at once without events: two runs would download and install the same package twice.
void run_update_check(EventSink& events, UpdateState& state, const UpdaterFactory& make_updater);

// True when the check's error text is one the page should not hear about (a missing feed).
bool is_silent_check_error(std::string_view text);

// Restarts into the installed update when one is ready; otherwise NO_UPDATE. `restart` returns only
// when it failed, with the reason.
Result<json> install_update(UpdateState& state, const std::function<std::string()>& restart);

}  // namespace kestrova
