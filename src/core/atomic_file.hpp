#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>

#include "core/result.hpp"

namespace kestrova {

// Temporary siblings share the trash prefix, so listings hide them and a later sweep removes a
// leftover one: ".__kestrova_trash__tmp_<millis>_<name>".
inline constexpr std::string_view kTempSiblingPrefix = ".__kestrova_trash__tmp_";

std::string temp_sibling_name(const std::filesystem::path& target, std::uint64_t millis);

// The millisecond stamp in a temporary sibling's name, when the name is one.
std::optional<std::uint64_t> temp_sibling_stamp(std::string_view name);

// Replaces `path` whole: writes a temporary sibling, fsyncs it and renames it over the target, so a
// crash leaves either the old or the new content, never a truncated file. A new file gets
// `mode` (0666 before the umask when none is given); an existing target keeps its permission bits
// unless `mode` is given. Failures are mapped with command_error_from_io; no temporary file stays
// behind except after a crash.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               std::optional<mode_t> mode = std::nullopt);

// The same, answering the OS error itself (empty on success) for callers that judge its kind.
std::error_code replace_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                        std::optional<mode_t> mode = std::nullopt);

}  // namespace kestrova
