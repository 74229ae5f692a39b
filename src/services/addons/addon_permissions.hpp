#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "core/sleeper.hpp"

namespace kestrova {

struct WritableCheck {
    bool writable = false;
    std::optional<std::string> error;  // only when not writable
};

void to_json(json& out, const WritableCheck& check);

struct PermissionSeams {
    Sleeper sleep = real_sleeper();
    std::function<std::uint64_t()> now_millis;  // empty: the wall clock
};

// "chmod -R u+rwX <path>" from the search path, run with an argument array and waited for; a
// failure to start it and its exit status are ignored.
void run_chmod_user_rwx(const std::filesystem::path& path);

// Proves with a real write that <root>/Interface/AddOns takes new files.
Result<WritableCheck> addons_write_test(const std::filesystem::path& game_root,
                                        const PermissionSeams& seams = {});

// The commands; each starts with the user-path guard.
Result<std::vector<std::string>> detect_locked_files(std::string_view folder_path);
Result<WritableCheck> check_addons_folder_writable(std::string_view game_dir,
                                                   const PermissionSeams& seams = {});
Result<void> fix_file_permissions(std::string_view file_path);
Result<void> force_fix_permissions(std::string_view folder_path);
Result<WritableCheck> fix_addons_folder_permissions(std::string_view game_dir,
                                                    const PermissionSeams& seams = {});

}  // namespace kestrova
