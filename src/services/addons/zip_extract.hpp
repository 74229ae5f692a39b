#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/result.hpp"
#include "core/sleeper.hpp"

namespace kestrova {

// Bounds on what one archive may unpack: addons and setup backups (WTF plus Interface) stay far
// below them. The archive's declared sizes and its names' depth are checked before anything is written, and every entry
// is held to its declared size while it inflates, since a header may lie.
struct ZipExtractLimits {
    std::uint64_t max_entries = 200'000;
    std::uint64_t max_total_bytes = std::uint64_t{2} << 30;
    // Components of one entry's name: addons nest a few folders deep.
    std::size_t max_depth = 64;
};

struct ZipExtractSeams {
    Sleeper sleep = real_sleeper();
    ZipExtractLimits limits;
};

// The traversal guard on an entry name alone: no NUL, no root, never climbing above the start.
bool is_safe_entry_name(std::string_view name);

// Unpacks every entry below `target` (created when missing) in up to three attempts, repairing
// owner-write bits between them. Refuses names that would leave the target ("ZIP_SLIP"), never
// writes through a symbolic link found in the target, and stops at the limits ("ZIP_TOO_LARGE").
Result<void> extract_zip_archive(const std::filesystem::path& archive, const std::filesystem::path& target,
                                 const ZipExtractSeams& seams = {});

// The command: both paths through the user-path guard first; the target is then reached from its
// guard's root by descriptor, never through a link below the game's own folders.
// `after_check` runs between the guard and the extraction.
Result<void> extract_user_zip(std::string_view zip_path, std::string_view extract_path,
                              const ZipExtractSeams& seams = {}, const std::function<void()>& after_check = {});

}  // namespace kestrova
