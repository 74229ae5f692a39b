#include "core/safe_delete.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include "core/atomic_file.hpp"
#include "core/file_helpers.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace kestrova {
namespace {

using std::chrono::milliseconds;

// A writer's temporary file younger than this may be about to be renamed over its target.
constexpr std::uint64_t kYoungTempMillis = 60'000;

// The entry's metadata read through a link at `name`, as the path form of the delete does.
bool entry_exists(const NoFollowDir& folder, const std::string& name) {
    struct stat info {};
    return ::fstatat(folder.fd(), name.c_str(), &info, 0) == 0;
}

// Removes the entry with everything below it, links as links; the first error ends the removal.
// A missing entry is success.
std::error_code remove_tree_below(const NoFollowDir& folder, const std::string& name) {
    if (folder.entry_type(name) == S_IFDIR) {
        auto child = folder.open_child(name, MissingFolder::Fail);
        // A folder that cannot be opened or listed is left to the removal below, whose error tells why.
        auto names = child ? child->entry_names() : Result<std::vector<std::string>>();
        if (child && names) {
            for (const auto& entry : *names) {
                if (auto error = remove_tree_below(*child, entry)) return error;
            }
        }
        if (::unlinkat(folder.fd(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            return {errno, std::generic_category()};
        }
        return {};
    }
    if (::unlinkat(folder.fd(), name.c_str(), 0) != 0 && errno != ENOENT) return {errno, std::generic_category()};
    return {};
}

bool is_young_writer_temp(std::string_view name, std::uint64_t now) {
    const auto stamp = temp_sibling_stamp(name);
    return stamp && *stamp <= now + kYoungTempMillis && now - std::min(now, *stamp) < kYoungTempMillis;
}

// Hands the trash item and every leftover one of its folder to the reaper, with a descriptor of
// that folder of the reaper's own.
void reap_in_folder(const NoFollowDir& folder, const std::string& trash) {
    auto held = folder.walk({}, MissingFolder::Fail);
    if (!held) return;  // the items stay for a later sweep
    const auto shared = std::make_shared<const NoFollowDir>(std::move(*held));
    TrashReaper::global().enqueue(shared, trash);
    const auto names = folder.entry_names();
    if (!names) return;
    const auto now = now_unix_millis();
    for (const auto& name : *names) {
        const auto text = utf8_lossy(name);
        if (!text.starts_with(kTrashPrefix) || is_young_writer_temp(text, now)) continue;
        TrashReaper::global().enqueue(shared, name);
    }
}

// Why the entry could not be deleted; only its metadata is read and, for a file, an open for writing
// is tried (never created, never truncated).
CommandError blocked(const NoFollowDir& folder, const std::string& name, const std::filesystem::path& shown) {
    const auto text = path_to_string(shown);
    std::string code = "EPERM";
    std::string message;
    std::string blocker;
    struct stat info {};
    const bool known = ::fstatat(folder.fd(), name.c_str(), &info, 0) == 0;
    const auto locked = [&] {
        UniqueFd file(::openat(folder.fd(), name.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        return !file && is_lock_or_permission_error(std::error_code(errno, std::generic_category()));
    };
    if (known && (info.st_mode & S_IWUSR) == 0) {
        message = "Cannot delete " + text +
                  ": the folder or a file inside it is read-only. Remove the read-only attribute and retry.";
        blocker = "read-only";
    } else if (known && S_ISREG(info.st_mode) && locked()) {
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
    if (!item.has_filename()) return fail("INVALID_PATH", "Refusing to delete " + path_to_string(item));
    auto folder = NoFollowDir::open_base(item.has_parent_path() ? item.parent_path() : std::filesystem::path("."));
    if (!folder) {
        // Only an item that is really absent counts as deleted; an unreadable one is not.
        if (folder.error() == std::errc::no_such_file_or_directory || folder.error() == std::errc::not_a_directory) {
            return {};
        }
        return fail(command_error_from_io(folder.error()));
    }
    return safe_remove_entry(*folder, item.filename().native(), item, sleeper);
}

Result<void> safe_remove_entry(const NoFollowDir& folder, const std::string& name, const std::filesystem::path& shown,
                               const Sleeper& sleeper) {
    struct stat info {};
    if (::fstatat(folder.fd(), name.c_str(), &info, 0) != 0) {
        const int err = errno;
        // Only an item that is really absent counts as deleted; an unreadable one is not.
        if (err == ENOENT || err == ENOTDIR) return {};
        return fail(command_error_from_errno(err));
    }

    const auto trash = trash_item_name(name, now_unix_millis());
    const auto move_aside = [&] { return ::renameat(folder.fd(), name.c_str(), folder.fd(), trash.c_str()) == 0; };
    bool moved = move_aside();
    if (!moved) {
        folder.add_owner_bits(name, OwnerBits::Write, Recursive::Yes);
        sleeper(milliseconds(150));
        moved = move_aside();
    }
    if (moved) {
        reap_in_folder(folder, trash);
        return {};
    }

    for (int pass = 1; pass <= 3; ++pass) {
        (void)remove_tree_below(folder, name);
        if (!entry_exists(folder, name)) return {};
        folder.add_owner_bits(name, OwnerBits::Write, Recursive::Yes);
        sleeper(milliseconds(200 * pass));
    }
    (void)remove_tree_below(folder, name);
    if (!entry_exists(folder, name)) return {};
    return fail(blocked(folder, name, shown));
}

TrashReaper::TrashReaper(AsyncRuntime::ThreadStarter start_thread) : m_worker(std::move(start_thread)) {}

TrashReaper::~TrashReaper() {
    wait_idle();
    std::lock_guard lock(m_mutex);
    m_worker.join();
}

TrashReaper& TrashReaper::global() {
    // Never destroyed: the worker may still be removing an item while the process exits.
    static TrashReaper* reaper = new TrashReaper();
    return *reaper;
}

bool TrashReaper::start_locked() {
    return m_worker.start([this] { run(); }).has_value();
}

void TrashReaper::enqueue(std::shared_ptr<const NoFollowDir> folder, std::string trash_name) {
    std::lock_guard lock(m_mutex);
    if (!m_queued.insert(folder->path_of(trash_name)).second) return;
    m_queue.push_back({std::move(folder), std::move(trash_name)});
    // Refused: the item waits for the next enqueue or a wait_idle(), which is told to take it; its
    // name is already free.
    if (!start_locked()) m_idle.notify_all();
}

void TrashReaper::remove_next(std::unique_lock<std::mutex>& lock) {
    auto item = std::move(m_queue.front());
    m_queue.pop_front();
    ++m_removing;
    lock.unlock();
    (void)remove_tree_below(*item.folder, item.name);
    lock.lock();
    m_queued.erase(item.folder->path_of(item.name));
    --m_removing;
    if (m_queue.empty() && m_removing == 0) m_idle.notify_all();
}

void TrashReaper::wait_idle() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_queue.empty() && !start_locked()) {
            // Without a thread the queue would wait for ever: the caller empties it.
            remove_next(lock);
            continue;
        }
        if (m_queue.empty() && m_removing == 0) return;
        m_idle.wait(lock);
    }
}

void TrashReaper::run() {
    std::unique_lock lock(m_mutex);
    while (!m_queue.empty()) remove_next(lock);
    // Nothing left: the thread is given back; the next enqueue starts another.
    m_worker.finished();
}

}  // namespace kestrova
