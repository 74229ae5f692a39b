#pragma once

#include <deque>
#include <filesystem>
#include <mutex>

namespace kestrova {

// Files and folders the user chose in a native dialog during this run. Reads that may come from
// anywhere the user keeps files (a setup backup) accept these besides the guarded folders.
class PickedPaths {
  public:
    static PickedPaths& global();

    // Keeps the canonical form of what was picked; the oldest picks are forgotten past a few dozen.
    void remember(const std::filesystem::path& picked);
    // True for a picked path itself, or for anything inside a picked folder (canonical forms).
    bool covers(const std::filesystem::path& canonical) const;

  private:
    struct Pick {
        std::filesystem::path path;
        bool is_folder = false;
    };
    mutable std::mutex m_mutex;
    std::deque<Pick> m_picks;
};

}  // namespace kestrova
