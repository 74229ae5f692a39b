#pragma once

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "services/game/process_list.hpp"
#include "support/temp_dir.hpp"

namespace kestrova::testing {

// Copies the stand-in game to `target` (made executable), so /proc shows that path for it.
inline void install_fake_game(const std::filesystem::path& target) {
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(KESTROVA_FAKE_GAME, target, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(target, std::filesystem::perms::owner_all |
                                             std::filesystem::perms::group_exec |
                                             std::filesystem::perms::others_exec);
}

// Waits for a real child process to write its report; not a stand-in for elapsed time.
inline std::string wait_for_report(const std::filesystem::path& report) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(report) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return read_file(report);
}

// Waits for a killed game to leave the process list; answers what is still found.
inline std::vector<std::uint32_t> wait_until_gone(const std::filesystem::path& exe) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto ids = find_game_processes(exe);
    while (!ids.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ids = find_game_processes(exe);
    }
    return ids;
}

// Kills the listed processes when the test ends, whatever happened.
class ProcessReaper {
  public:
    ProcessReaper() = default;
    ~ProcessReaper() {
        for (auto pid : m_pids) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    ProcessReaper(const ProcessReaper&) = delete;
    ProcessReaper& operator=(const ProcessReaper&) = delete;
    template <typename Ids>
    void add(const Ids& ids) {
        m_pids.insert(m_pids.end(), ids.begin(), ids.end());
    }

  private:
    std::vector<std::uint32_t> m_pids;
};

}  // namespace kestrova::testing
