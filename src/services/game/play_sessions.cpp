#include "services/game/play_sessions.hpp"

#include <cmath>
#include <cstdio>
#include <optional>

#include "core/atomic_file.hpp"
#include "core/file_helpers.hpp"
#include "core/file_read.hpp"
#include "core/text.hpp"
#include "services/game/game_exe_path.hpp"

namespace kestrova {

namespace fs = std::filesystem;

namespace {

struct SessionsRead {
    std::vector<PlaySession> sessions;
    std::optional<std::string> parse_error;
};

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

Result<SessionsRead> read_sessions(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return SessionsRead{};
    const auto text = KESTROVA_TRY(read_regular_text_file(file, kUserFileReadLimit));
    SessionsRead read;
    try {
        const auto parsed = json::parse(text);
        if (!parsed.is_array()) throw json::type_error::create(302, "sessions file is not an array", &parsed);
        for (const auto& value : parsed) read.sessions.push_back(session_from_json(value));
    } catch (const json::exception& error) {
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

Result<void> save_to(const fs::path& file, const std::vector<PlaySession>& sessions) {
    return write_file_atomic(file,
                             sessions_to_json(sessions).dump(2, ' ', false, json::error_handler_t::replace));
}

}  // namespace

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
    if (seconds < 0) seconds = 0;
    const sys_days day{days{seconds / 86'400}};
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
    return std::round(minutes * 100.0) / 100.0;
}

Result<fs::path> sessions_file_path(const fs::path& exe) {
    if (!exe.has_parent_path()) return fail("INVALID_PATH", "Executable path has no parent directory.");
    const auto folder = exe.parent_path() / "GameSessions";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(command_error_from_io(ec));
    return folder / "sessions.json";
}

Result<std::vector<PlaySession>> load_sessions_file(const fs::path& exe) {
    const auto file = KESTROVA_TRY(sessions_file_path(exe));
    auto read = KESTROVA_TRY(read_sessions(file));
    if (read.parse_error) {
        std::fprintf(stderr, "[Kestrova] Failed to parse sessions file: %s\n", read.parse_error->c_str());
    }
    return std::move(read.sessions);
}

Result<void> save_sessions_file(const fs::path& exe, const std::vector<PlaySession>& sessions) {
    return save_to(KESTROVA_TRY(sessions_file_path(exe)), sessions);
}

Result<void> append_session(const fs::path& exe, const PlaySession& session) {
    const auto file = KESTROVA_TRY(sessions_file_path(exe));
    auto read = KESTROVA_TRY(read_sessions(file));
    if (read.parse_error) {
        const auto aside =
            file.parent_path() / ("sessions.json.damaged-" + std::to_string(now_unix_millis()));
        std::error_code ec;
        fs::rename(file, aside, ec);
        if (ec) return fail(command_error_from_io(ec));
        std::fprintf(stderr, "[Kestrova] Failed to parse sessions file: %s; kept it as %s\n",
                     read.parse_error->c_str(), aside.filename().c_str());
    }
    read.sessions.push_back(session);
    return save_to(file, read.sessions);
}

Result<json> load_sessions(std::string_view exe_text) {
    const auto exe = KESTROVA_TRY(require_game_executable(exe_text));
    return sessions_to_json(KESTROVA_TRY(load_sessions_file(exe)));
}

Result<json> delete_session(std::string_view exe_text, std::uint64_t index) {
    const auto exe = KESTROVA_TRY(require_game_executable(exe_text));
    auto sessions = KESTROVA_TRY(load_sessions_file(exe));
    if (index < sessions.size()) {
        sessions.erase(sessions.begin() + static_cast<std::ptrdiff_t>(index));
        KESTROVA_TRY_VOID(save_sessions_file(exe, sessions));
    }
    return sessions_to_json(sessions);
}

Result<json> clear_sessions(std::string_view exe_text) {
    const auto exe = KESTROVA_TRY(require_game_executable(exe_text));
    KESTROVA_TRY_VOID(save_sessions_file(exe, {}));
    return json::array();
}

}  // namespace kestrova
