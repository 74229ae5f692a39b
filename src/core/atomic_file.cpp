#include "core/atomic_file.hpp"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_helpers.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"

namespace kestrova {
namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kClashSuffixBytes = 4;

}  // namespace

std::string temp_sibling_name(const std::filesystem::path& target, std::uint64_t millis) {
    auto name = target.filename().native();
    if (name.empty() || !is_valid_utf8(name)) name = "file";
    auto out = std::string(kTempSiblingPrefix) + std::to_string(millis) + "_";
    // A long target name must not push the temporary name past the file system's limit (room is
    // kept for the counter of a same-millisecond clash); cut on a UTF-8 boundary.
    const std::size_t room = kMaxNameBytes - kClashSuffixBytes - out.size();
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return out + name;
}

std::optional<std::uint64_t> temp_sibling_stamp(std::string_view name) {
    if (!name.starts_with(kTempSiblingPrefix)) return std::nullopt;
    name.remove_prefix(kTempSiblingPrefix.size());
    std::uint64_t stamp = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), stamp);
    if (ec != std::errc() || end == name.data()) return std::nullopt;
    return stamp;
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               std::optional<mode_t> mode) {
    if (auto error = replace_file_atomically(path, bytes, mode)) return fail(command_error_from_io(error));
    return {};
}

std::error_code replace_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                        std::optional<mode_t> mode) {
    const auto os_error = [](int err) { return std::error_code(err, std::generic_category()); };
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::optional<mode_t> keep_mode = mode;
    if (!keep_mode) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) keep_mode = info.st_mode & 07777;
    }

    std::filesystem::path temp;
    int fd = -1;
    const auto stamp = now_unix_millis();
    for (int attempt = 0; fd < 0; ++attempt) {
        auto name = temp_sibling_name(path, stamp);
        // Two writers in the same millisecond must not share a temporary file.
        if (attempt > 0) name.insert(kTempSiblingPrefix.size() + std::to_string(stamp).size(), "-" + std::to_string(attempt));
        temp = folder / name;
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode.value_or(0666));
        if (fd < 0 && (errno != EEXIST || attempt >= 99)) return os_error(errno);
    }
    UniqueFd file(fd);
    auto abandon = [&](int err) {
        file.close();
        ::unlink(temp.c_str());
        return os_error(err);
    };
    if (keep_mode && ::fchmod(file.get(), *keep_mode) != 0) return abandon(errno);
    if (!write_all(file.get(), bytes)) return abandon(errno);
    if (::fsync(file.get()) != 0) return abandon(errno);
    if (file.close() != 0) return abandon(errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return os_error(err);
    }
    // Make the rename itself durable; a failure here does not undo the replacement.
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
    return {};
}

}  // namespace kestrova
