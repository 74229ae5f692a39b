#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/result.hpp"
#include "core/unique_fd.hpp"

namespace kestrova {

// Reads of files the user or an addon controls. Such a file may be a FIFO or a device that would
// block the main thread for ever, or large enough to exhaust memory: the file is opened without
// blocking, checked on the descriptor to be a regular file, and read only up to a bound.

// The bound for a file read whole, as for the proxy's bodies: no feature moves a larger file
// through the page, and reading one would freeze the window and fill memory.
inline constexpr std::size_t kUserFileReadLimit = std::size_t{64} << 20;

// The bound for a text file the page reads whole (the servers list, tracking records, Config.wtf).
// Most are kilobytes, but a servers list written by an older version holds its logos inline, up to
// 2 MB each, so it has the same bound as any file read whole. The refusal ("File too large") marks
// it broken for the page.
inline constexpr std::size_t kPageTextReadLimit = kUserFileReadLimit;

// What the bounded reads refuse; both map to "IO_ERROR" with the category's text.
enum class FileReadErrc {
    not_regular_file = 1,  // "Not a regular file"
    too_large,             // "File too large"; equivalent to std::errc::file_too_large
};
const std::error_category& file_read_category();
std::error_code make_error_code(FileReadErrc code);

enum class OverLimit {
    Refuse,      // a file longer than the bound fails with FileReadErrc::too_large
    KeepPrefix,  // its first `max_bytes` bytes are answered
};

// The file's bytes (links followed). A folder fails with EISDIR as a plain read of it would;
// anything else that is not a regular file fails with FileReadErrc::not_regular_file; open and
// read failures answer the OS error.
std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                              std::size_t max_bytes,
                                                              OverLimit over_limit = OverLimit::Refuse);

// The regular file at `path` (links followed) open for reading, refused as read_regular_file
// refuses it, without blocking on a FIFO.
std::expected<UniqueFd, std::error_code> open_regular_file(const std::filesystem::path& path);

// read_regular_file of a file already open (blocking reads), from its current offset.
std::expected<std::string, std::error_code> read_open_file(int fd, std::size_t max_bytes,
                                                           OverLimit over_limit = OverLimit::Refuse);

// The same as UTF-8 text; any failure becomes a CommandError (command_error_from_io), invalid
// UTF-8 as require_utf8_text.
Result<std::string> read_regular_text_file(const std::filesystem::path& path, std::size_t max_bytes);

// Bytes read from a file, as text: invalid UTF-8 is "IO_ERROR" "stream did not contain valid UTF-8".
Result<std::string> require_utf8_text(std::string bytes);

}  // namespace kestrova

template <>
struct std::is_error_code_enum<kestrova::FileReadErrc> : std::true_type {};
