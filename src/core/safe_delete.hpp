#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "core/async_runtime.hpp"
#include "core/dir_fd_walk.hpp"
#include "core/result.hpp"
#include "core/sleeper.hpp"

namespace kestrova {

inline constexpr std::string_view kTrashPrefix = ".__kestrova_trash__";

// ".__kestrova_trash__<name>-<millis>"; "item" stands in for a missing or non-UTF-8 name.
std::string trash_item_name(const std::filesystem::path& item, std::uint64_t millis);

// Deletes a file or folder by moving it to a hidden trash sibling that the reaper removes later,
// so the name is free at once. When it cannot be moved it is removed in place with retries; a
// failure answers "EPERM"/"ELOCKED" with `path` and `blockerType`. A missing item is success.
// The item's folder is opened as named; from there on safe_remove_entry does the work.
Result<void> safe_remove_path(const std::filesystem::path& item, const Sleeper& sleeper = real_sleeper());

// safe_remove_path of the entry `name` of a folder held open: the move aside, the removal in place
// and the sweep of leftovers all act relative to that folder and never follow a link below it (a
// link at `name` goes as a link). `shown` names the item in errors.
Result<void> safe_remove_entry(const NoFollowDir& folder, const std::string& name, const std::filesystem::path& shown,
                               const Sleeper& sleeper = real_sleeper());

// One background thread that removes trash items one after another, each relative to its folder.
// The thread runs only while there are items. When the system refuses it, the items wait for the
// next enqueue, which tries again, and wait_idle() removes them on the caller's thread.
class TrashReaper {
public:
    explicit TrashReaper(AsyncRuntime::ThreadStarter start_thread = &AsyncRuntime::start_std_thread);
    ~TrashReaper();
    TrashReaper(const TrashReaper&) = delete;
    TrashReaper& operator=(const TrashReaper&) = delete;

    static TrashReaper& global();

    // `folder` is a descriptor of the item's folder the reaper may keep (items of one folder share it).
    void enqueue(std::shared_ptr<const NoFollowDir> folder, std::string trash_name);
    // Blocks until the queue is empty and nothing is being removed.
    void wait_idle();

private:
    struct Item {
        std::shared_ptr<const NoFollowDir> folder;
        std::string name;
    };
    // With the lock held: a thread for run() unless one runs; false when the system refuses it.
    bool start_locked();
    void run();
    // With the lock held (released while it removes): removes the next item of the queue.
    void remove_next(std::unique_lock<std::mutex>& lock);

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::deque<Item> m_queue;
    std::set<std::filesystem::path> m_queued;
    std::size_t m_removing = 0;
    OnDemandThread m_worker;
};

}  // namespace kestrova
