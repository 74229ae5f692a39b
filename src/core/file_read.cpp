/*
 * Opens and reads regular files within a byte limit, and defines the error category for the
 * refusals it adds to the system's own errors. read_regular_file opens through open_regular_file
 * and passes the descriptor to read_open_file, which checks the type again because it can also be
 * called with a descriptor opened elsewhere. read_regular_text_file puts UTF-8 validation on top
 * and turns failures into command errors.
 */
#include "core/file_read.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/text.hpp"
#include "core/unique_fd.hpp"

namespace kestrova {
namespace {

class FileReadCategory : public std::error_category {
  public:
    const char* name() const noexcept override { return "file_read"; }
    std::string message(int code) const override {
        switch (static_cast<FileReadErrc>(code)) {
            case FileReadErrc::not_regular_file:
                return "Not a regular file";
            case FileReadErrc::too_large:
                return "File too large";
        }
        return "File read refused";
    }
    // This mapping lets a too_large code compare equal to std::errc::file_too_large; other codes
    // stay conditions of this category.
    std::error_condition default_error_condition(int code) const noexcept override {
        if (static_cast<FileReadErrc>(code) == FileReadErrc::too_large) {
            return std::make_error_condition(std::errc::file_too_large);
        }
        return {code, *this};
    }
};

std::error_code os_error(int err) { return {err, std::generic_category()}; }

std::error_code refusal_for_type(mode_t mode) {
    // A folder reads as it always did: EISDIR.
    return S_ISDIR(mode) ? os_error(EISDIR) : make_error_code(FileReadErrc::not_regular_file);
}

}  // namespace

const std::error_category& file_read_category() {
    // Error categories compare by address, so every code must refer to this one object.
    static const FileReadCategory category;
    return category;
}

std::error_code make_error_code(FileReadErrc code) { return {static_cast<int>(code), file_read_category()}; }

std::expected<UniqueFd, std::error_code> open_regular_file(const std::filesystem::path& path) {
    // Opening some devices has effects of its own: refuse what is plainly no regular file unopened.
    struct stat before {};
    // A failing stat is not reported here; the open below then meets the problem and supplies the
    // errno.
    if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
        return std::unexpected(refusal_for_type(before.st_mode));
    }
    // O_NONBLOCK: a FIFO swapped in after the check must not block the open itself.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return std::unexpected(os_error(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(os_error(errno));
    // Checked again on the descriptor, since the path may name something else by now than it did
    // at the stat.
    if (!S_ISREG(info.st_mode)) return std::unexpected(refusal_for_type(info.st_mode));
    const int flags = ::fcntl(fd.get(), F_GETFL);
    // O_NONBLOCK was wanted for the open alone; the caller receives a descriptor with ordinary
    // blocking reads.
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                              std::size_t max_bytes, OverLimit over_limit) {
    const auto fd = open_regular_file(path);
    if (!fd) return std::unexpected(fd.error());
    return read_open_file(fd->get(), max_bytes, over_limit);
}

std::expected<std::string, std::error_code> read_open_file(int fd, std::size_t max_bytes, OverLimit over_limit) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::unexpected(os_error(errno));
    if (!S_ISREG(info.st_mode)) return std::unexpected(refusal_for_type(info.st_mode));
    const auto size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    if (over_limit == OverLimit::Refuse && size > max_bytes) {
        return std::unexpected(make_error_code(FileReadErrc::too_large));
    }
    std::string bytes;
    // Reserves no more than the limit, so a huge file read with KeepPrefix does not claim its full
    // size.
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, max_bytes)));
    // The size may change while reading: the bound is enforced on what is read, not on fstat's answer.
    const std::size_t want =
        over_limit == OverLimit::Refuse && max_bytes < SIZE_MAX ? max_bytes + 1 : max_bytes;
    char buffer[65536];
    while (bytes.size() < want) {
        const auto n = ::read(fd, buffer, std::min(sizeof buffer, want - bytes.size()));
        if (n == 0) break;
        if (n < 0) {
            // A signal interrupted the read before it delivered anything, so it is simply
            // repeated.
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    if (bytes.size() > max_bytes) return std::unexpected(make_error_code(FileReadErrc::too_large));
    return bytes;
}

Result<std::string> read_regular_text_file(const std::filesystem::path& path, std::size_t max_bytes) {
    auto bytes = read_regular_file(path, max_bytes);
    if (!bytes) return fail(command_error_from_io(bytes.error()));
    // Validation needs the complete file, as a character may span two reads.
    return require_utf8_text(std::move(*bytes));
}

Result<std::string> require_utf8_text(std::string bytes) {
    if (!is_valid_utf8(bytes)) return fail(command_error_io_text("stream did not contain valid UTF-8"));
    return bytes;
}

}  // namespace kestrova
