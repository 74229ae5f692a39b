/*
 * Starts a game executable, through Wine when its extension is .exe and directly otherwise.
 * launch_exe is the full route: it checks the path, updates realm list files when server data is
 * given, calls the config backup and then launches. The launch step finds Wine through a
 * WineLookup, derives the Wine prefix from the executable's path, filters the environment and
 * spawns a detached process in the executable's folder. Realm list problems do not stop the
 * launch; a missing executable, missing Wine or a failed spawn does.
 */
#include "services/game/game_launch.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "core/child_process.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "services/game/game_exe_path.hpp"
#include "services/game/game_folder.hpp"
#include "services/game/realmlist.hpp"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace kestrova {

namespace fs = std::filesystem;

namespace {

// The order is the preference: find_wine takes the first entry that is a regular file.
constexpr std::array<std::string_view, 8> kFixedWinePaths = {"/usr/bin/wine64",
                                                             "/usr/bin/wine",
                                                             "/usr/local/bin/wine64",
                                                             "/usr/local/bin/wine",
                                                             "/opt/wine-stable/bin/wine64",
                                                             "/opt/wine-stable/bin/wine",
                                                             "/opt/wine-devel/bin/wine",
                                                             "/opt/wine-staging/bin/wine"};

// A value of another type counts as absent, so a malformed record cannot make get throw.
std::optional<std::string> optional_text(const json& record, const char* key) {
    if (!record.is_object()) return std::nullopt;
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The prefix must match in its exact case, while the words match anywhere in either case:
// "GITHUB_TOKEN" and "my_password_file" are both held back from the game.
bool is_secret_name(std::string_view name) {
    if (name.starts_with("KESTROVA_")) return true;
    const auto lowered = ascii_lowercase(name);
    for (std::string_view word : {"token", "api_key", "apikey", "secret", "password"}) {
        if (lowered.find(word) != std::string::npos) return true;
    }
    return false;
}

bool has_exe_extension(const fs::path& exe) {
    const auto extension = exe.extension().native();
    return extension.size() == 4 && is_valid_utf8(extension) && ascii_iequals(extension, ".exe");
}

// Best effort: a missing field, a refused folder or a failed write ends the step without an error,
// so the launch goes on. A failed write is noted on stderr.
void realmlist_step(const json& server_data) {
    const auto folder = optional_text(server_data, "s_dir");
    const auto realmlist = optional_text(server_data, "s_realmlist");
    if (!folder || !realmlist || trim_unicode_whitespace(*realmlist).empty()) return;
    const auto validated = validate_user_path(*folder);
    if (!validated || has_parent_dir_component(fs::path(*validated))) return;
    // The folder comes from the page: realm list files go only into a game folder, never into the
    // home folder or anywhere else the record may name.
    std::error_code ec;
    const auto canonical = fs::weakly_canonical(fs::path(*validated), ec);
    if (ec || !require_wow_root(canonical)) return;
    const auto written =
        update_realmlist_files(canonical, optional_text(server_data, "s_version").value_or(""), *realmlist);
    if (!written) {
        std::fprintf(stderr, "[Kestrova] Failed to update realmlist files: %s\n",
                     written.error().message.c_str());
    }
}

}  // namespace

// Binds the look-up to the real environment, disk and "which" program. find_wine reaches the
// system through these three functions alone, so a caller can supply its own.
WineLookup system_wine_lookup() {
    return {
        [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            if (!value) return std::nullopt;
            return std::string(value);
        },
        [](const fs::path& path) {
            // The overload with an error code does not throw on a path that cannot be examined; it
            // then returns false.
            std::error_code ec;
            return fs::is_regular_file(path, ec);
        },
        [](std::string_view program) -> std::optional<std::string> {
            const auto run = run_capturing_output({"which", std::string(program)});
            if (!run || run->status != 0) return std::nullopt;
            // "which" ends its output with a line break, which must not become part of the program
            // path.
            const auto printed = trim_unicode_whitespace(run->output);
            if (printed.empty()) return std::nullopt;
            return std::string(printed);
        },
    };
}

// Searches from the most explicit source to the broadest: the WINE variable, the fixed paths, the
// user's own .local/bin, then "which". The result is empty when none of them finds Wine.
std::optional<std::string> find_wine(const WineLookup& lookup) {
    // A WINE value that names no regular file is passed over, and the search goes on. A bare name
    // such as "wine" is tested as a path here, not looked up in PATH.
    if (auto wine = lookup.env("WINE");
        wine && is_valid_utf8(*wine) && !wine->empty() && lookup.is_regular_file(*wine)) {
        return wine;
    }
    std::vector<fs::path> candidates(kFixedWinePaths.begin(), kFixedWinePaths.end());
    if (auto home = lookup.env("HOME"); home && is_valid_utf8(*home) && !home->empty()) {
        candidates.push_back(fs::path(*home) / ".local/bin/wine64");
        candidates.push_back(fs::path(*home) / ".local/bin/wine");
    }
    for (const auto& candidate : candidates) {
        if (lookup.is_regular_file(candidate)) return candidate.string();
    }
    for (auto program : {"wine64", "wine"}) {
        if (auto found = lookup.which(program)) return found;
    }
    return std::nullopt;
}

// Returns what stands before the first "drive_c" component: "/home/u/.wine/drive_c/Games/Wow.exe"
// gives "/home/u/.wine". The search runs on a lower-case copy of the same length, so its offsets
// fit the text, whose case is kept.
std::optional<std::string> wineprefix_for(std::string_view exe_path) {
    std::string text = utf8_lossy(exe_path);
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    const auto lowered = ascii_lowercase(text);
    // Only a whole component counts: "/drive_c" followed by "/" or the end.
    for (auto at = lowered.find("/drive_c"); at != std::string::npos; at = lowered.find("/drive_c", at + 1)) {
        // 8 is the length of "/drive_c". In "/drive_c_old/drive_c/x" the match at 0 is followed by
        // "_" and skipped; the one at 12 is followed by "/" and gives "/drive_c_old".
        const auto after = at + 8;
        if (after == lowered.size() || lowered[after] == '/') return text.substr(0, at);
    }
    return std::nullopt;
}

std::vector<std::string> game_environment(const char* const* environment,
                                          const std::optional<std::string>& wineprefix) {
    std::vector<std::string> out;
    for (auto entry = environment; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto name = text.substr(0, text.find('='));
        // An inherited WINEPREFIX is dropped only when a new one replaces it, so the list does not
        // get two. Without a derived prefix the user's own setting passes through.
        if (is_secret_name(name) || (wineprefix && name == "WINEPREFIX")) continue;
        out.emplace_back(text);
    }
    if (wineprefix) out.push_back("WINEPREFIX=" + *wineprefix);
    return out;
}

Result<void> launch_game_executable(const fs::path& exe, const WineLookup& lookup) {
    std::error_code ec;
    // Repeated here because this function can be called without launch_exe. An error in the test
    // also reads as not found.
    if (!fs::is_regular_file(exe, ec)) return fail("NOT_FOUND", "Executable file not found.");
    std::vector<std::string> argv;
    std::optional<std::string> wineprefix;
    if (has_exe_extension(exe)) {
        auto wine = find_wine(lookup);
        if (!wine) {
            return fail(
                "WINE_MISSING",
                "Wine is required to launch World of Warcraft on Linux. Install wine64 and try again.");
        }
        argv = {*wine, exe.string()};
        // Set for the Wine branch alone; a direct start keeps the inherited environment apart from
        // the secret names.
        wineprefix = wineprefix_for(exe.native());
    } else {
        argv = {exe.string()};
    }
    std::optional<fs::path> working_folder;
    if (exe.has_parent_path()) working_folder = exe.parent_path();
    const auto pid = spawn_detached(argv, game_environment(environ, wineprefix), working_folder);
    // Success means that spawn_detached returned a process id. Nothing here waits for the game or
    // learns how it ends.
    if (!pid) return fail("LAUNCH_FAILED", os_error_text(pid.error()));
    return {};
}

Result<void> launch_game_executable(const fs::path& exe) {
    return launch_game_executable(exe, system_wine_lookup());
}

Result<void> launch_exe(std::string_view exe_path, const json& server_data) {
    const auto exe = KESTROVA_TRY(require_game_executable(exe_path));
    std::error_code ec;
    if (!fs::is_regular_file(exe, ec)) return fail("NOT_FOUND", "Executable file not found.");
    // A null record skips the realm list step. That step takes its folder from the record, whereas
    // the backup uses the folder of the executable; both are called before the game starts.
    if (!server_data.is_null()) realmlist_step(server_data);
    backup_config_wtf(parent_or_self(exe));
    return launch_game_executable(exe);
}

}  // namespace kestrova
