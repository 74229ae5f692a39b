#include "core/safe_delete.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <thread>

#include "core/atomic_file.hpp"
#include "core/file_helpers.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace kestrova {
namespace {

using std::chrono::milliseconds;

// A writer's temporary file younger than this may be about to be renamed over its target.
constexpr std::uint64_t kYoungTempMillis = 60'000;

bool item_exists(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

void remove_trash_item(const std::filesystem::path& item) {
    std::error_code ec;
    std::filesystem::remove_all(item, ec);
    if (ec) std::filesystem::remove(item, ec);
}

bool is_young_writer_temp(std::string_view name, std::uint64_t now) {
    const auto stamp = temp_sibling_stamp(name);
    return stamp && *stamp <= now + kYoungTempMillis && now - std::min(now, *stamp) < kYoungTempMillis;
}

void sweep_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return;
    const auto now = now_unix_millis();
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto name = utf8_lossy(it->path().filename().native());
        if (!name.starts_with(kTrashPrefix) || is_young_writer_temp(name, now)) continue;
        TrashReaper::global().enqueue(it->path());
    }
}

CommandError blocked(const std::filesystem::path& item) {
    const auto text = path_to_string(item);
    std::string code = "EPERM";
    std::string message;
    std::string blocker;
    if (is_read_only_path(item)) {
        message = "Cannot delete " + text +
                  ": the folder or a file inside it is read-only. Remove the read-only attribute and retry.";
        blocker = "read-only";
    } else if (is_regular_file_following_links(item) && is_locked_for_write(item)) {
        code = "ELOCKED";
        message = "Cannot delete " + text + ": the file is open or locked by another process.";
        blocker = "locked";
    } else {
        message = "Failed to delete " + text + ": permission denied or protected.";
        blocker = "unknown";
    }
    auto error = command_error_formatted(code, std::move(message));
    error.path = text;
    return with_blocker_type(std::move(error), blocker);
}

}  // namespace

std::string trash_item_name(const std::filesystem::path& item, std::uint64_t millis) {
    auto name = item.filename().native();
    if (name.empty() || !is_valid_utf8(name)) name = "item";
    return std::string(kTrashPrefix) + name + "-" + std::to_string(millis);
}

Result<void> safe_remove_path(const std::filesystem::path& raw_item, const Sleeper& sleeper) {
    const auto item = without_trailing_separators(raw_item);
    struct stat info {};
    if (::stat(item.c_str(), &info) != 0) {
        const int err = errno;
        // Only an item that is really absent counts as deleted; an unreadable one is not.
        if (err == ENOENT || err == ENOTDIR) return {};
        return fail(command_error_from_errno(err));
    }

    const auto folder = item.has_parent_path() ? item.parent_path() : item;
    const auto trash = folder / trash_item_name(item, now_unix_millis());
    bool moved = ::rename(item.c_str(), trash.c_str()) == 0;
    if (!moved) {
        make_writable(item, Recursive::Yes);
        sleeper(milliseconds(150));
        moved = ::rename(item.c_str(), trash.c_str()) == 0;
    }
    if (moved) {
        TrashReaper::global().enqueue(trash);
        if (item.has_parent_path()) sweep_folder(folder);
        return {};
    }

    for (int pass = 1; pass <= 3; ++pass) {
        std::error_code ec;
        std::filesystem::remove_all(item, ec);
        if (ec && ::remove(item.c_str()) != 0 && errno == ENOENT) return {};
        if (!item_exists(item)) return {};
        make_writable(item, Recursive::Yes);
        sleeper(milliseconds(200 * pass));
    }
    remove_tree_strict(item);
    if (!item_exists(item)) return {};
    return fail(blocked(item));
}

TrashReaper& TrashReaper::global() {
    // Never destroyed: the worker may still be removing an item while the process exits.
    static TrashReaper* reaper = new TrashReaper();
    return *reaper;
}

void TrashReaper::enqueue(std::filesystem::path trash_item) {
    std::lock_guard lock(m_mutex);
    if (!m_queued.insert(trash_item).second) return;
    m_queue.push_back(std::move(trash_item));
    if (!m_started) {
        m_started = true;
        std::thread([this] { run(); }).detach();
    }
    m_work.notify_one();
}

void TrashReaper::wait_idle() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [&] { return m_queue.empty() && !m_busy; });
}

void TrashReaper::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [&] { return !m_queue.empty(); });
        auto item = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();
        remove_trash_item(item);
        lock.lock();
        m_queued.erase(item);
        m_busy = false;
        if (m_queue.empty()) m_idle.notify_all();
    }
}

}  // namespace kestrova
