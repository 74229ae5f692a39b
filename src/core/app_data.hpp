#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.hpp"

namespace kestrova {

// The user's home folder: HOME when set and not empty, else the account's home folder.
std::optional<std::filesystem::path> home_folder();
// The home folder of the process's account in the user database, whatever HOME says.
std::optional<std::filesystem::path> account_home_folder();

// Where the data folder is (see app_data_dir), without creating it.
Result<std::filesystem::path> app_data_dir_location();

// The per-user data folder: $XDG_DATA_HOME (when absolute) or the home folder's .local/share, joined
// with the application identifier. Created (with parents) when missing; resolved afresh on every call.
Result<std::filesystem::path> app_data_dir();

// The data folder with its links resolved (as named when that fails).
Result<std::filesystem::path> canonical_app_data_dir();

// app_data_dir() joined with `name`; the folder is created, the file is not touched.
Result<std::filesystem::path> app_data_file_path(std::string_view name);

// The desktop's per-user cache folder ($XDG_CACHE_HOME when absolute, else the home folder's .cache)
// joined with the application identifier. Not created.
Result<std::filesystem::path> app_cache_dir();

// The developer log file in the data folder.
Result<std::filesystem::path> dev_log_path();

}  // namespace kestrova
