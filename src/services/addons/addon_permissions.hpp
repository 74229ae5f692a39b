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
    std::function<void()> after_check;          // runs between the guard and the first act
};

// What "chmod -R u+rwX" does, on the entry `canonical` at or below the guard root `root`: the owner
// gets read and write on everything, and search on folders and on files executable for anyone.
// Done through descriptors from the root down, no link followed; failures are ignored.
void add_user_read_write_search(const std::filesystem::path& root, const std::filesystem::path& canonical);

// Proves with a real write that <root>/Interface/AddOns takes new files.
Result<WritableCheck> addons_write_test(const std::filesystem::path& game_root,
                                        const PermissionSeams& seams = {});

// The commands; each starts with the user-path guard.
// The names of the folder's regular files that cannot be opened for writing, each tested through
// the folder's descriptor reached from the guard's root (a link is no file of the folder); empty
// when the folder is missing or cannot be read.
Result<std::vector<std::string>> detect_locked_files(std::string_view folder_path, const PermissionSeams& seams = {});
Result<WritableCheck> check_addons_folder_writable(std::string_view game_dir,
                                                   const PermissionSeams& seams = {});
Result<void> fix_file_permissions(std::string_view file_path, const PermissionSeams& seams = {});
Result<void> force_fix_permissions(std::string_view folder_path, const PermissionSeams& seams = {});
Result<WritableCheck> fix_addons_folder_permissions(std::string_view game_dir,
                                                    const PermissionSeams& seams = {});

}  // namespace kestrova
