/*
 * Keeps a game's play sessions as a JSON array in a file near its executable, and loads, appends
 * to, trims or clears that list. Each operation first opens the sessions folder as a descriptor,
 * then reads, renames and writes relative to it. A missing file counts as an empty list. A file
 * that does not parse also gives an empty list but carries an error text, which append uses to
 * move the file aside before writing a new one.
 */
#include "services/game/play_sessions.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <optional>

#include "core/dir_fd_walk.hpp"
#include "core/file_helpers.hpp"
#include "core/file_read.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "services/game/game_exe_path.hpp"

namespace kestrova {

namespace fs = std::filesystem;

namespace {

// Damaged content is a value here, not a failure: parse_error is set and sessions is empty, so the
// caller decides whether to log it or also keep the file.
struct SessionsRead {
    std::vector<PlaySession> sessions;
    std::optional<std::string> parse_error;
};

// Throws a json exception on a missing key or wrong type, which read_sessions catches. Only
// realmlist may be absent or null, and it then keeps its default.
PlaySession session_from_json(const json& value) {
    PlaySession session;
    session.start_time = value.at("startTime").get<std::string>();
    session.end_time = value.at("endTime").get<std::string>();
    const auto& minutes = value.at("durationMinutes");
    if (!minutes.is_number())
        throw json::type_error::create(302, "durationMinutes must be a number", &minutes);
    session.duration_minutes = minutes.get<double>();
    if (const auto it = value.find("realmlist"); it != value.end() && !it->is_null()) {
        session.realmlist = it->get<std::string>();
    }
    return session;
}

constexpr std::string_view kSessionsFolder = "GameSessions";
constexpr std::string_view kSessionsFile = "sessions.json";

// The GameSessions folder beside the executable (created when missing), reached from the game
// folder by descriptor and never through a link below it: a GameSessions link planted there, or a
// folder swapped for a link after the check, cannot carry the sessions file elsewhere. `act` names
// what a link in the way refuses ("read" or "write").
Result<NoFollowDir> open_sessions_folder(const fs::path& exe, std::string_view act) {
    if (!exe.has_parent_path()) return fail("INVALID_PATH", "Executable path has no parent directory.");
    const auto folder = exe.parent_path();
    const auto root = KESTROVA_TRY(require_wow_root(folder));
    auto exe_folder = NoFollowDir::open_below(root, folder, MissingFolder::Create);
    if (!exe_folder) return fail(walk_error(exe_folder.error(), folder, act));
    const std::string name(kSessionsFolder);
    auto sessions = exe_folder->open_child(name, MissingFolder::Create);
    if (!sessions) return fail(walk_error(sessions.error(), folder / name, act));
    return std::move(*sessions);
}

Result<SessionsRead> read_sessions(const NoFollowDir& folder) {
    const std::string name(kSessionsFile);
    const auto file = folder.open_regular(name);
    if (!file) {
        // No sessions file: nothing recorded yet.
        if (file.error() == std::errc::no_such_file_or_directory || file.error() == std::errc::is_a_directory ||
            file.error() == make_error_code(FileReadErrc::not_regular_file)) {
            return SessionsRead{};
        }
        // Other errors, such as denied access, must not pass for an empty list, or append_session
        // would go on to save a list without the earlier sessions.
        return fail(walk_error(file.error(), folder.path_of(name), "read"));
    }
    auto bytes = read_open_file(file->get(), kUserFileReadLimit);
    if (!bytes) return fail(command_error_from_io(bytes.error()));
    // A failure here returns as an error and not as parse_error, so append_session neither moves
    // the file aside nor writes.
    const auto text = KESTROVA_TRY(require_utf8_text(std::move(*bytes)));
    SessionsRead read;
    try {
        const auto parsed = json::parse(text);
        // Valid JSON of another shape, such as an object, takes the same path as a syntax error.
        if (!parsed.is_array()) throw json::type_error::create(302, "sessions file is not an array", &parsed);
        for (const auto& value : parsed) read.sessions.push_back(session_from_json(value));
    } catch (const json::exception& error) {
        // One bad record rejects the whole file: if the third of five lacks endTime, the two
        // already read are dropped too, so no partial list reaches a caller.
        read.sessions.clear();
        read.parse_error = error.what();
    }
    return read;
}

json sessions_to_json(const std::vector<PlaySession>& sessions) {
    json list = json::array();
    for (const auto& session : sessions) list.push_back(play_session_to_json(session));
    return list;
}

// Replaced whole through a temporary sibling; a link at the file's name is refused.
Result<void> save_to(const NoFollowDir& folder, const std::vector<PlaySession>& sessions) {
    // The replace handler substitutes invalid UTF-8 in a string, where the default handler would
    // throw instead of answering through Result.
    return folder.write_regular_file(std::string(kSessionsFile),
                                     sessions_to_json(sessions).dump(2, ' ', false, json::error_handler_t::replace));
}

Result<std::vector<PlaySession>> load_from(const NoFollowDir& folder) {
    auto read = KESTROVA_TRY(read_sessions(folder));
    if (read.parse_error) {
        std::fprintf(stderr, "[Kestrova] Failed to parse sessions file: %s\n", read.parse_error->c_str());
    }
    return std::move(read.sessions);
}

// The page's executable, checked; `after_check` runs before anything below the game is touched.
Result<fs::path> checked_exe(std::string_view exe_text, const std::function<void()>& after_check) {
    auto exe = KESTROVA_TRY(require_game_executable(exe_text));
    // The hook is optional; calling an empty std::function would throw.
    if (after_check) after_check();
    return exe;
}

}  // namespace

// The keys must match those session_from_json reads, since this writes the stored records as well
// as the page's.
json play_session_to_json(const PlaySession& session) {
    json value = json::object();
    value["startTime"] = session.start_time;
    value["endTime"] = session.end_time;
    value["durationMinutes"] = session.duration_minutes;
    value["realmlist"] = session.realmlist;
    return value;
}

std::string format_iso_utc(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    auto seconds = duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    // Times before 1970 become the epoch, which also keeps the remainders below from going
    // negative.
    if (seconds < 0) seconds = 0;
    const sys_days day{days{seconds / 86'400}};
    // For 90061 seconds the day is 1 and this is 3661, which gives 1970-01-02T01:01:01.000Z.
    const auto second_of_day = seconds % 86'400;
    const year_month_day date{day};
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.000Z",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<long long>(second_of_day / 3600),
                  static_cast<long long>(second_of_day / 60 % 60),
                  static_cast<long long>(second_of_day % 60));
    return text;
}

double round_minutes(double minutes) {
    // Two decimals: 12.3456 becomes 1234.56, rounds to 1235 and gives 12.35.
    return std::round(minutes * 100.0) / 100.0;
}

Result<std::vector<PlaySession>> load_sessions_file(const fs::path& exe) {
    return load_from(KESTROVA_TRY(open_sessions_folder(exe, "read")));
}

Result<void> save_sessions_file(const fs::path& exe, const std::vector<PlaySession>& sessions) {
    return save_to(KESTROVA_TRY(open_sessions_folder(exe, "write")), sessions);
}

Result<void> append_session(const fs::path& exe, const PlaySession& session) {
    const auto folder = KESTROVA_TRY(open_sessions_folder(exe, "write"));
    auto read = KESTROVA_TRY(read_sessions(folder));
    if (read.parse_error) {
        const auto aside = "sessions.json.damaged-" + std::to_string(now_unix_millis());
        // The damaged file must be out of the way before the save below replaces it, so a failed
        // rename returns early and the new session is not stored.
        if (::renameat(folder.fd(), std::string(kSessionsFile).c_str(), folder.fd(), aside.c_str()) != 0) {
            return fail(command_error_from_errno(errno));
        }
        std::fprintf(stderr, "[Kestrova] Failed to parse sessions file: %s; kept it as %s\n",
                     read.parse_error->c_str(), aside.c_str());
    }
    // After a set-aside the list is empty, so the new file starts with this session alone.
    read.sessions.push_back(session);
    return save_to(folder, read.sessions);
}

Result<json> load_sessions(std::string_view exe_text, const std::function<void()>& after_check) {
    const auto exe = KESTROVA_TRY(checked_exe(exe_text, after_check));
    return sessions_to_json(KESTROVA_TRY(load_sessions_file(exe)));
}

Result<json> delete_session(std::string_view exe_text, std::uint64_t index, const std::function<void()>& after_check) {
    const auto exe = KESTROVA_TRY(checked_exe(exe_text, after_check));
    // One folder descriptor for the read and the write: both act on the same sessions file.
    const auto folder = KESTROVA_TRY(open_sessions_folder(exe, "write"));
    auto sessions = KESTROVA_TRY(load_from(folder));
    // With three sessions, index 2 removes the last and index 3 writes nothing and returns the
    // list unchanged. A damaged file loads as empty, so no index matches and its content stays.
    // Checking first also keeps the signed cast in range.
    if (index < sessions.size()) {
        sessions.erase(sessions.begin() + static_cast<std::ptrdiff_t>(index));
        KESTROVA_TRY_VOID(save_to(folder, sessions));
    }
    return sessions_to_json(sessions);
}

Result<json> clear_sessions(std::string_view exe_text, const std::function<void()>& after_check) {
    const auto exe = KESTROVA_TRY(checked_exe(exe_text, after_check));
    // Saves an empty array without reading the old content, so a file that does not parse can be
    // cleared too.
    KESTROVA_TRY_VOID(save_sessions_file(exe, {}));
    return json::array();
}

}  // namespace kestrova
