#pragma once

#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kestrova {

// False for "", names beginning with ".", and names holding NUL, "..", "/" or "\".
bool is_valid_folder_name(std::string_view name);

// A name that passed is_valid_folder_name: one plain component, safe to join to a folder.
class FolderName {
  public:
    static std::optional<FolderName> parse(std::string_view name);

    const std::string& str() const { return m_name; }
    auto operator<=>(const FolderName&) const = default;

  private:
    explicit FolderName(std::string name) : m_name(std::move(name)) {}
    std::string m_name;
};

// The path must end with Interface/AddOns (any case) and lie in a game installation; answered
// unchanged.
Result<std::filesystem::path> check_addons_dir(const std::filesystem::path& path);

}  // namespace kestrova
