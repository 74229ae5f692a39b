#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "core/sleeper.hpp"

namespace kestrova {

struct CurseForgeVersionEntry {
    std::string_view key;
    std::uint64_t type_id;
    std::vector<std::string_view> versions;
};

// Looked up by the exact, case-sensitive key the page sends.
const CurseForgeVersionEntry* find_curseforge_version(std::string_view key);

// KESTROVA_CURSEFORGE_API_KEY when set and not blank (trimmed), else the built-in key.
std::string curseforge_api_key();

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// Each request's whole time-out.
inline constexpr std::chrono::seconds kCurseforgeTimeout{20};

// When a call was made: its first request's time-out counts from then, so the wait for its turn
// is part of it. Nothing: from when the request starts.
using CalledAt = std::optional<std::chrono::steady_clock::time_point>;

// GET of the API base followed by `path`, with the key header and the pairs form-encoded.
Result<json> curseforge_get(std::string_view path, const QueryPairs& pairs, CalledAt called_at = {});

struct CurseForgeSearchArgs {
    std::string game_version;
    std::optional<std::string> search_filter;
    std::optional<std::uint64_t> category_id;
    std::optional<std::uint32_t> sort_field;
    std::optional<std::string> sort_order;
    std::optional<std::uint32_t> index;
    std::optional<std::uint32_t> page_size;
};

Result<json> curseforge_search_task(const CurseForgeSearchArgs& args, CalledAt called_at = {});
Result<json> curseforge_categories_task(CalledAt called_at = {});
Result<json> curseforge_addon_files_task(std::uint64_t addon_id, std::optional<std::uint64_t> game_version_type_id,
                                         const std::optional<std::string>& game_version,
                                         const Sleeper& sleeper = real_sleeper(), CalledAt called_at = {});
Result<json> curseforge_addon_details_task(std::uint64_t addon_id, CalledAt called_at = {});
Result<json> curseforge_download_url_task(std::uint64_t mod_id, std::uint64_t file_id, CalledAt called_at = {});

// What a call of the CurseForge command `command` answers when its time-out ends while it waits
// for its turn: its first request's time-out, or the error it answers before any request.
// `arguments` are the page's (the channel judges their types first).
CommandError curseforge_late_error(std::string_view command, const json& arguments);

// The categories answer built from the response's "data" value.
json reshape_curseforge_categories(const json& data);

}  // namespace kestrova
