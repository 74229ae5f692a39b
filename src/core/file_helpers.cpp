/*
 * Small file-system helpers built directly on POSIX calls: the clock, permission repair, error
 * classification, tree removal and an unbounded file read. The two tree walks, make_writable and
 * remove_tree_strict, look at an item with lstat before they descend, so that a symbolic link is
 * handled as a link and not as its target. Failures travel as std::error_code values in the
 * generic category, which is the form is_lock_or_permission_error unpacks again.
 */
#include "core/file_helpers.hpp"

#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "core/unique_fd.hpp"

namespace kestrova {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

std::error_code errno_code(int err) { return {err, std::generic_category()}; }

// Matches only "." and "..", which would send the walks back into the same folder or its parent;
// ".git" and "..." are ordinary entries.
bool is_dot_entry(const char* name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

// The mode must come from lstat, or the link test could not work. Masking with 07777 keeps the
// special bits and drops the file type: 0444 becomes 0644.
void add_owner_write(const std::filesystem::path& path, const struct stat& info) {
    if (S_ISLNK(info.st_mode) || (info.st_mode & S_IWUSR) != 0) return;
    // AT_SYMLINK_NOFOLLOW: a link swapped in after the lstat must not redirect the chmod.
    ::fchmodat(AT_FDCWD, path.c_str(), (info.st_mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

std::uint64_t now_unix_millis() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
}

void make_writable(const std::filesystem::path& path, Recursive recursive) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return;
    // The item itself comes first and its children follow; a folder that cannot be opened still
    // gets its own bit.
    add_owner_write(path, info);
    if (recursive == Recursive::No || !S_ISDIR(info.st_mode)) return;
    DirHandle dir(::opendir(path.c_str()));
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (is_dot_entry(entry->d_name)) continue;
        const auto child = path / entry->d_name;
        struct stat child_info {};
        if (::lstat(child.c_str(), &child_info) != 0) continue;
        if (S_ISDIR(child_info.st_mode)) {
            make_writable(child, Recursive::Yes);
        } else {
            add_owner_write(child, child_info);
        }
    }
}

bool is_lock_or_permission_errno(int err) {
    switch (err) {
        case EPERM:
        case EACCES:
        case EAGAIN:
        case ETIMEDOUT:
        case EIO:
        case EBUSY:
        case ETXTBSY:
        case EPIPE:
        case EDOM:
            return true;
        default:
            return false;
    }
}

bool is_lock_or_permission_error(const std::error_code& error) {
    // Only these two categories carry errno values on this platform; codes of other categories are
    // compared through their error conditions below.
    if (error.category() == std::generic_category() || error.category() == std::system_category()) {
        return is_lock_or_permission_errno(error.value());
    }
    return error == std::errc::permission_denied || error == std::errc::operation_would_block ||
           error == std::errc::timed_out;
}

std::error_code remove_tree_strict(const std::filesystem::path& path) {
    struct stat info {};
    // opendir follows links, so without this test a link to a folder would have the target's
    // contents removed.
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        return ::unlink(path.c_str()) == 0 ? std::error_code() : errno_code(errno);
    }
    DirHandle dir(::opendir(path.c_str()));
    if (!dir) {
        const int err = errno;
        if (err == ENOENT) return {};
        // A plain file ends up here because opendir refuses it, and unlink then removes it. ENOENT
        // means that something else removed it meanwhile, which counts as success.
        if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
        return errno_code(errno);
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        if (is_dot_entry(entry->d_name)) continue;
        // The first error stops the walk, leaving the remaining entries in place.
        if (auto error = remove_tree_strict(path / entry->d_name)) return error;
    }
    dir.reset();
    return ::rmdir(path.c_str()) == 0 ? std::error_code() : errno_code(errno);
}

bool is_regular_file_following_links(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) return std::unexpected(errno_code(errno));
    std::string bytes;
    struct stat info {};
    // The size is only a hint for the reservation: files under /proc commonly report 0 yet have
    // contents, so the loop reads until read answers 0.
    if (::fstat(fd.get(), &info) == 0 && info.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const auto n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno_code(errno));
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace kestrova
