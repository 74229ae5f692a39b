#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>

#include "core/result.hpp"
#include "core/sleeper.hpp"

namespace kestrova {

inline constexpr std::string_view kTrashPrefix = ".__kestrova_trash__";

// ".__kestrova_trash__<name>-<millis>"; "item" stands in for a missing or non-UTF-8 name.
std::string trash_item_name(const std::filesystem::path& item, std::uint64_t millis);

// Deletes a file or folder by moving it to a hidden trash sibling that the reaper removes later,
// so the name is free at once. When it cannot be moved it is removed in place with retries; a
// failure answers "EPERM"/"ELOCKED" with `path` and `blockerType`. A missing item is success.
Result<void> safe_remove_path(const std::filesystem::path& item, const Sleeper& sleeper = real_sleeper());

// One background thread that removes trash items one after another.
class TrashReaper {
public:
    static TrashReaper& global();

    void enqueue(std::filesystem::path trash_item);
    // Blocks until the queue is empty and nothing is being removed.
    void wait_idle();

private:
    TrashReaper() = default;
    void run();

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_idle;
    std::deque<std::filesystem::path> m_queue;
    std::set<std::filesystem::path> m_queued;
    bool m_busy = false;
    bool m_started = false;
};

}  // namespace kestrova
