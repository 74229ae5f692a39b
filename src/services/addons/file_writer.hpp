#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/dir_fd_walk.hpp"
#include "core/result.hpp"
#include "core/sleeper.hpp"

namespace kestrova {

// The page's contents as bytes: "base64" (exactly) decodes the Unicode-trimmed text strictly;
// anything else is the text's UTF-8 unchanged.
Result<std::string> decode_contents(std::optional<std::string_view> encoding, std::string_view contents);

// One whole-file replacement; answers the OS error, empty on success.
using WriteAttempt = std::function<std::error_code(const std::filesystem::path&, std::string_view)>;

struct FileWriterSeams {
    Sleeper sleep = real_sleeper();
    WriteAttempt write;  // empty: the atomic replace below the root (temporary sibling, fsync, rename)
};

// Whether a write may make the folders its file goes into. A file that belongs in a folder someone
// else owns (an addon's tracking file) must not bring back a folder that was moved away meanwhile.
enum class CreateParents { No, Yes };

// Up to four attempts, each an atomic replace, with repairs between them: a vanished parent is
// created again (CreateParents::Yes), a lock or permission failure gets the owner-write bit and a
// growing wait. `path` lies below `root` (held open by the caller); every folder below it is
// reached through descriptors and never through a symbolic link, so a folder swapped for a link
// while the write runs cannot carry it elsewhere (the write fails at once instead). With
// CreateParents::No a missing folder fails the write with "not found" and nothing is created.
Result<void> write_file_below(const NoFollowDir& root, const std::filesystem::path& path,
                              std::string_view bytes, const FileWriterSeams& seams = {},
                              CreateParents parents = CreateParents::Yes);

// write_file_below from the nearest folder above `path` that exists.
Result<void> write_file_with_retries(const std::filesystem::path& path, std::string_view bytes,
                                     const FileWriterSeams& seams = {},
                                     CreateParents parents = CreateParents::Yes);

}  // namespace kestrova
