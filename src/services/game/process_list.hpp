#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

// One process of a /proc snapshot; processes whose executable cannot be read are left out.
struct ProcessRecord {
    std::filesystem::path exe;
    std::string name;  // lossy UTF-8, ASCII lower-cased
    std::vector<std::string> cmd;
    std::optional<std::filesystem::path> cwd;
    std::uint32_t pid = 0;
    uid_t uid = 0;
};

// Every readable process under `proc_root` ("/proc" on a real system), in listing order.
std::vector<ProcessRecord> read_process_snapshot(const std::filesystem::path& proc_root);

std::string normalize_process_path(const std::filesystem::path& path);
std::string lowercase_file_name(const std::filesystem::path& path);

// What a search compares records with, built once from the game executable.
struct MatchContext {
    std::string dir;   // normalised game folder
    std::string file;  // wow.exe
    std::string stem;  // wow
    std::string exe;   // normalised executable path
};

MatchContext match_context_for(const std::filesystem::path& game_exe);

bool match_exact_name(const MatchContext& context, const ProcessRecord& record);
bool match_name_prefix(const MatchContext& context, const ProcessRecord& record);
bool match_name_contains(const MatchContext& context, const ProcessRecord& record);
bool matches_wine_process(const MatchContext& context, const ProcessRecord& record);

// The ids matched by the strictest of the four passes that matches anything, in snapshot order.
std::vector<std::uint32_t> find_game_processes(const std::vector<ProcessRecord>& snapshot,
                                               const std::filesystem::path& game_exe);

enum class ProcessOwner { Anyone, CurrentUser };

// The same over the live process list.
std::vector<std::uint32_t> find_game_processes(const std::filesystem::path& game_exe,
                                               ProcessOwner owner = ProcessOwner::Anyone);

}  // namespace kestrova
