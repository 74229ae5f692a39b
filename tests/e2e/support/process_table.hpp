#pragma once
// The processes of the machine as /proc lists them, for checks on the program's process tree.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace kestrova::e2e {

struct ProcessInfo {
    pid_t pid;
    pid_t parent;
    std::string name;
    unsigned long long start_ticks;
};

// Every process whose stat could be read (one that ended meanwhile is left out).
inline std::vector<ProcessInfo> all_processes() {
    std::vector<ProcessInfo> processes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        long long fields[20] = {};
        rest >> state;
        for (auto& field : fields) rest >> field;  // ppid .. starttime (field 22 is fields[18])
        processes.push_back({std::stoi(name), static_cast<pid_t>(fields[0]),
                             stat.substr(open + 1, close - open - 1),
                             static_cast<unsigned long long>(fields[18])});
    }
    return processes;
}

// The program's own process: the child of the driver whose command is the binary's name (as the
// kernel keeps it, cut to 15 characters); 0 while there is none.
inline pid_t program_below(pid_t driver, const std::filesystem::path& binary) {
    const std::string name = binary.filename().string().substr(0, 15);
    for (const auto& p : all_processes()) {
        if (p.parent == driver && p.name == name) return p.pid;
    }
    return 0;
}

// Whether the process runs: a zombie waiting for its parent counts as gone.
inline bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

}  // namespace kestrova::e2e
