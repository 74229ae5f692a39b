#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace kestrova {

// Unpacks an archive below a folder, refusing entries that would leave it.
using BackupExtractor =
    std::function<Result<void>(const std::filesystem::path& archive, const std::filesystem::path& target)>;

struct SetupImportRequest {
    std::string zip_path;
    std::string target_wow_dir;
};

struct SetupImportPorts {
    BackupExtractor extract;
    std::function<Result<std::filesystem::path>()> data_dir;
    std::function<std::uint64_t()> now_unix_millis;
    // The path to read the archive from (its canonical form), or the refusal of a path the
    // application may not read.
    std::function<Result<std::filesystem::path>(std::string_view validated)> admit_archive;
};

// Restores a setup backup into the installation around the target folder: write test, extraction
// into a private temporary folder, metadata checks, then each restorable listed item copied over
// the installation. Answers the restored or failed shape; the temporary folder never outlives the call.
json setup_manager_import(const SetupImportRequest& request, const SetupImportPorts& ports);

// Not empty after "\" -> "/" and trimming slashes, first component WTF or Interface (any case),
// every component a plain name.
bool is_restorable_backup_path(std::string_view text);

}  // namespace kestrova
