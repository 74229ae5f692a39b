/*
 * Finds the process ids of a running game in a /proc listing. The listing is read into records,
 * the game's path becomes one MatchContext, and four matchers are tried in turn, from the
 * strictest to the loosest, until one of them finds something. Folder and file comparisons are
 * made on lowercased text, so a difference in ASCII case between the configured path and the
 * running one does not matter. The overload over the live system can drop other users' processes,
 * and does so before any matching.
 */
#include "services/game/process_list.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "core/file_helpers.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "services/game/game_folder.hpp"

namespace kestrova {

namespace fs = std::filesystem;

namespace {

// Ten digits is the length of UINT32_MAX (4294967295), so std::stoull in read_process_snapshot can
// neither throw nor overflow on an accepted name. Ten-digit values above that limit still pass
// here and are dropped there.
bool is_pid_name(const std::string& name) {
    return !name.empty() && name.size() <= 10 &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Arguments in /proc cmdline end with a NUL: "a\0b\0" gives a and b, with no empty argument after
// the last NUL, while "a\0\0b" keeps the empty one in the middle. Text without a closing NUL runs
// to the end of the bytes.
std::vector<std::string> split_cmdline(const std::string& bytes) {
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < bytes.size()) {
        auto end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        args.push_back(utf8_lossy(std::string_view(bytes).substr(start, end - start)));
        start = end + 1;
    }
    return args;
}

// A process may exit between two of these reads. Without its exe link or its owner there is no
// record; an unreadable comm, cmdline or cwd leaves just that field empty.
std::optional<ProcessRecord> to_process_record(const fs::path& entry, std::uint32_t pid) {
    std::error_code ec;
    auto exe = fs::read_symlink(entry / "exe", ec);
    if (ec || exe.empty()) return std::nullopt;
    struct stat info {};
    if (::stat(entry.c_str(), &info) != 0) return std::nullopt;
    ProcessRecord record;
    record.exe = std::move(exe);
    record.pid = pid;
    // The owner of the /proc entry stands for the process's user; the live search compares it with
    // geteuid().
    record.uid = info.st_uid;
    // The kernel ends comm with a line feed, and cuts the name to 15 bytes, so a longer stem is
    // never found in record.name.
    if (auto comm = read_whole_file(entry / "comm")) {
        while (!comm->empty() && comm->back() == '\n') comm->pop_back();
        record.name = ascii_lowercase(utf8_lossy(*comm));
    }
    if (auto cmdline = read_whole_file(entry / "cmdline")) record.cmd = split_cmdline(*cmdline);
    auto cwd = fs::read_symlink(entry / "cwd", ec);
    if (!ec) record.cwd = std::move(cwd);
    return record;
}

bool inside_game_folder(const MatchContext& context, const ProcessRecord& record) {
    // The added slash keeps a sibling out: "/games/wow" must not claim "/games/wow2/wow.exe".
    // Subfolders of the game folder do count as inside.
    return normalize_process_path(record.exe).starts_with(context.dir + "/");
}

// Backslashes become slashes so that a Windows argument such as C:\Games\Wow.exe can be compared
// with the context's paths, here as c:/games/wow.exe. The borders between arguments are lost in
// the joining.
std::string joined_command_line(const ProcessRecord& record) {
    std::string out;
    for (const auto& arg : record.cmd) {
        if (!out.empty()) out += ' ';
        out += arg;
    }
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return ascii_lowercase(out);
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

std::vector<ProcessRecord> read_process_snapshot(const fs::path& proc_root) {
    std::vector<ProcessRecord> records;
    std::error_code ec;
    // A listing error ends the loop without a throw: the records read so far are returned, or none
    // when the root itself cannot be opened.
    for (fs::directory_iterator it(proc_root, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (!is_pid_name(name)) continue;
        const auto pid = std::stoull(name);
        if (pid > UINT32_MAX) continue;
        if (auto record = to_process_record(it->path(), static_cast<std::uint32_t>(pid))) {
            records.push_back(std::move(*record));
        }
    }
    return records;
}

std::string normalize_process_path(const fs::path& path) {
    return ascii_lowercase(normalize_path_text(path_to_string(path)));
}

std::string lowercase_file_name(const fs::path& path) {
    return ascii_lowercase(path_to_string(path.filename()));
}

MatchContext match_context_for(const fs::path& game_exe) {
    MatchContext context;
    context.dir = normalize_process_path(parent_or_self(game_exe));
    context.file = lowercase_file_name(game_exe);
    context.stem = context.file;
    // The name is lowercased by now, so "Wow.EXE" also loses its ending: file "wow.exe", stem
    // "wow". A name without ".exe" is its own stem.
    if (context.file.ends_with(".exe")) {
        context.stem = context.file.substr(0, context.file.size() - 4);
    }
    context.exe = normalize_process_path(game_exe);
    return context;
}

bool match_exact_name(const MatchContext& context, const ProcessRecord& record) {
    return inside_game_folder(context, record) && lowercase_file_name(record.exe) == context.file;
}

bool match_name_prefix(const MatchContext& context, const ProcessRecord& record) {
    return inside_game_folder(context, record) && lowercase_file_name(record.exe).starts_with(context.stem);
}

bool match_name_contains(const MatchContext& context, const ProcessRecord& record) {
    return inside_game_folder(context, record) && contains(lowercase_file_name(record.exe), context.stem);
}

// Under Wine the exe link usually leads to the Wine loader and not to the game, so the evidence is
// taken from the process name, the command line and the working folder.
bool matches_wine_process(const MatchContext& context, const ProcessRecord& record) {
    const bool looks_like_wine_or_game = contains(record.name, "wine") ||
                                         contains(ascii_lowercase(path_to_string(record.exe)), "wine") ||
                                         contains(record.name, context.stem);
    if (!looks_like_wine_or_game) return false;
    const auto cmdline = joined_command_line(record);
    if (!contains(cmdline, context.file) && !contains(cmdline, context.stem)) return false;
    if (contains(cmdline, context.dir + "/") || contains(cmdline, context.exe)) return true;
    // Covers a start by bare file name from within the game folder, where the command line holds
    // no folder to compare.
    if (record.cwd) {
        const auto cwd = normalize_process_path(*record.cwd);
        if (cwd == context.dir || cwd.starts_with(context.dir + "/")) return true;
    }
    // Last resort: drive_c is the C: drive folder of a Wine prefix, and the command line is
    // already known to name the game.
    return contains(cmdline, "drive_c");
}

std::vector<std::uint32_t> find_game_processes(const std::vector<ProcessRecord>& snapshot,
                                               const fs::path& game_exe) {
    const auto context = match_context_for(game_exe);
    using Pass = bool (*)(const MatchContext&, const ProcessRecord&);
    constexpr std::array<Pass, 4> passes = {match_exact_name, match_name_prefix, match_name_contains,
                                            matches_wine_process};
    // The first matcher with a hit decides alone: while wow.exe runs from the game folder, a
    // wow-64.exe beside it is not reported, though the prefix pass would take it.
    for (auto pass : passes) {
        std::vector<std::uint32_t> ids;
        for (const auto& record : snapshot) {
            if (pass(context, record)) ids.push_back(record.pid);
        }
        if (!ids.empty()) return ids;
    }
    return {};
}

std::vector<std::uint32_t> find_game_processes(const fs::path& game_exe, ProcessOwner owner) {
    auto snapshot = read_process_snapshot("/proc");
    // Filtering has to come before the passes. Another user's exact match would otherwise settle
    // the search at the first pass and hide the caller's own process that a looser pass would
    // find.
    if (owner == ProcessOwner::CurrentUser) {
        const auto me = ::geteuid();
        std::erase_if(snapshot, [me](const ProcessRecord& record) { return record.uid != me; });
    }
    return find_game_processes(snapshot, game_exe);
}

}  // namespace kestrova
