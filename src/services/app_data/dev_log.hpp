#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

inline constexpr std::uint64_t kDevLogLimitBytes = 104'857'600;

// The log line for one console message ("[time] [LEVEL] - message\n"), or nothing when the message
// is blank, a warning, holds a sensitive word or is known noise. `unix_seconds` below zero counts
// as the epoch.
std::optional<std::string> format_dev_log_line(std::string_view level, std::string_view message,
                                               std::int64_t unix_seconds);

// Appends `line`, or restarts the file with it when the file would pass `limit` bytes. Only a
// regular file is written, never through a link in its place. Failures are ignored: the log must
// never disturb the page.
void append_dev_log_line(const std::filesystem::path& path, std::string_view line,
                         std::uint64_t limit = kDevLogLimitBytes);

// The whole command: nothing happens unless developer mode is on.
void write_dev_log(std::string_view level, std::string_view message, std::int64_t unix_seconds);

}  // namespace kestrova
