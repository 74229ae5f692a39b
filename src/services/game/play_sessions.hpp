#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace kestrova {

struct PlaySession {
    std::string start_time;
    std::string end_time;
    double duration_minutes = 0;
    std::string realmlist;
};

json play_session_to_json(const PlaySession& session);

// YYYY-MM-DDTHH:MM:SS.000Z in UTC; times before the epoch read as the epoch.
std::string format_iso_utc(std::chrono::system_clock::time_point time);

// Minutes to two decimals, halves away from zero.
double round_minutes(double minutes);

// The sessions file is <exe folder>/GameSessions/sessions.json, for an executable's canonical path
// in a game folder. The GameSessions folder is created on every use; it and the file are reached
// from the game folder by descriptor and never through a link below it ("IO_ERROR" "Refusing to
// read/write through a symbolic link: ...").

// The recorded sessions, oldest first. A file that fails to parse reads as no sessions, with a
// diagnostic line.
Result<std::vector<PlaySession>> load_sessions_file(const std::filesystem::path& exe);
Result<void> save_sessions_file(const std::filesystem::path& exe, const std::vector<PlaySession>& sessions);

// Appends one session. A damaged file is moved aside first (sessions.json.damaged-<millis>) so
// its content is never replaced.
Result<void> append_session(const std::filesystem::path& exe, const PlaySession& session);

// The session commands; `exe_text` is the page's executable path. `after_check` runs between the
// path's check and the sessions file's read or write.
Result<json> load_sessions(std::string_view exe_text, const std::function<void()>& after_check = {});
Result<json> delete_session(std::string_view exe_text, std::uint64_t index,
                            const std::function<void()>& after_check = {});
Result<json> clear_sessions(std::string_view exe_text, const std::function<void()>& after_check = {});

}  // namespace kestrova
