#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kestrova {

// The text after the first occurrence of `key` (as UTF-16LE) in `data`: zero units skipped, then
// up to 100 units until a zero unit, decoded and Unicode-trimmed. Empty when the key is absent.
std::string read_pe_version_string(std::string_view data, std::string_view key);

bool mentions_world_of_warcraft(std::string_view text);

// "," to ".", trimmed; nothing when empty.
std::optional<std::string> clean_version_text(std::string_view text);

// The version of a game executable beside a Data, Interface or WTF folder; nothing for anything
// that is not one. The file is scanned in bounded windows, never held whole.
Result<std::optional<std::string>> check_wow_version(std::string_view text);

}  // namespace kestrova
