#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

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
    WriteAttempt write;  // empty: the atomic replace (temporary sibling, fsync, rename)
};

// Up to four attempts, each an atomic replace, with repairs between them: a vanished parent is
// created again, a lock or permission failure gets the owner-write bit and a growing wait.
Result<void> write_file_with_retries(const std::filesystem::path& path, std::string_view bytes,
                                     const FileWriterSeams& seams = {});

}  // namespace kestrova
