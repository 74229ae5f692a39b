#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kestrova {

// The existing child folder named `name` ignoring ASCII case, else the plain join.
std::filesystem::path find_child_ignore_case(const std::filesystem::path& folder, std::string_view name);
std::filesystem::path parent_or_self(const std::filesystem::path& path);
// <game>/Interface/AddOns, each part as spelled on disk when it exists.
std::filesystem::path addons_dir_path(const std::filesystem::path& game_folder);

bool check_interface_folder(std::string_view text);
bool check_addons_folder(std::string_view text);
Result<void> ensure_addons_folder(std::string_view text);
Result<std::string> resolve_addons_dir(std::string_view text);

}  // namespace kestrova
