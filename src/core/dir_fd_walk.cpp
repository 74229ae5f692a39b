#include "core/dir_fd_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/atomic_file.hpp"
#include "core/file_helpers.hpp"
#include "core/paths.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

constexpr int kTempAttempts = 100;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool is_link_at(int dir_fd, const std::string& name) {
    struct stat info {};
    return ::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// A failed open or mkdir below a folder: a link in the way gets its own clear error.
CommandError failure_at(int dir_fd, const std::string& name, const fs::path& path, int err) {
    if (is_link_at(dir_fd, name)) return write_through_link_error(path);
    return command_error_from_errno(err);
}

bool copy_bytes(int from, int to) {
    char buffer[64 * 1024];
    for (;;) {
        const auto got = ::read(from, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (!write_all(to, std::string_view(buffer, static_cast<std::size_t>(got)))) return false;
    }
}

}  // namespace

CommandError write_through_link_error(const fs::path& path) {
    return command_error_formatted("IO_ERROR",
                                   "Refusing to write through a symbolic link: " + path_to_string(path));
}

Result<NoFollowDir> NoFollowDir::open(const fs::path& base) {
    UniqueFd fd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return fail(command_error_from_errno(errno));
    return NoFollowDir(std::move(fd), base);
}

Result<NoFollowDir> NoFollowDir::child_dir(const std::string& name) const {
    const auto path = m_path / name;
    if (::mkdirat(fd(), name.c_str(), 0777) != 0 && errno != EEXIST) {
        return fail(failure_at(fd(), name, path, errno));
    }
    UniqueFd child(::openat(fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!child) return fail(failure_at(fd(), name, path, errno));
    return NoFollowDir(std::move(child), path);
}

Result<NoFollowDir> NoFollowDir::descend(const std::vector<std::string>& components) const {
    UniqueFd start(::openat(fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!start) return fail(command_error_from_errno(errno));
    NoFollowDir current(std::move(start), m_path);
    for (const auto& name : components) current = KESTROVA_TRY(current.child_dir(name));
    return current;
}

Result<void> NoFollowDir::replace_file(const std::string& name, int source, mode_t mode) const {
    const auto path = m_path / name;
    if (is_link_at(fd(), name)) return fail(write_through_link_error(path));

    const auto stamp = now_unix_millis();
    std::string temp;
    UniqueFd out;
    for (int attempt = 0; !out; ++attempt) {
        temp = temp_sibling_name(path, stamp);
        if (attempt > 0) temp += "-" + std::to_string(attempt);
        out.reset(::openat(fd(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out && (errno != EEXIST || attempt + 1 >= kTempAttempts))
            return fail(command_error_from_errno(errno));
    }
    auto abandon = [&](int err) {
        out.reset();
        ::unlinkat(fd(), temp.c_str(), 0);
        return fail(command_error_from_errno(err));
    };
    // Copies are many and replaceable, so they are not fsynced one by one; the rename alone keeps a
    // reader from ever seeing half a file.
    if (!copy_bytes(source, out.get())) return abandon(errno);
    if (::fchmod(out.get(), mode & 07777) != 0) return abandon(errno);
    if (out.close() != 0) return abandon(errno);
    // rename replaces whatever entry is there, a link included, and never follows it.
    if (::renameat(fd(), temp.c_str(), fd(), name.c_str()) != 0) return abandon(errno);
    return {};
}

std::optional<mode_t> NoFollowDir::entry_type(const std::string& name) const {
    struct stat info {};
    if (::fstatat(fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return info.st_mode & S_IFMT;
}

Result<void> NoFollowDir::remove_if_link(const std::string& name) const {
    if (entry_type(name) != S_IFLNK) return {};
    if (::unlinkat(fd(), name.c_str(), 0) != 0 && errno != ENOENT)
        return fail(command_error_from_errno(errno));
    return {};
}

Result<std::vector<std::string>> NoFollowDir::entry_names() const {
    const int listing_fd = ::openat(fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0) return fail(command_error_from_errno(errno));
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listing_fd));
    if (!dir) {
        const int err = errno;
        ::close(listing_fd);
        return fail(command_error_from_errno(err));
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return fail(command_error_from_errno(errno));
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    return names;
}

}  // namespace kestrova
