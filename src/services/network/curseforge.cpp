/*
 * Queries the CurseForge web API and returns its answers as JSON for the commands. A task builds
 * its path and query with small helpers, sends them through curseforge_get, which handles key,
 * timeout, status and parsing, and then takes out the "data" member. curseforge_late_error uses
 * the same helpers to rebuild a command's URL from its raw arguments, so that its timeout error
 * names the address the command itself would have used. A change to a path or query therefore
 * belongs in the helpers, where both sides pick it up.
 */
#include "services/network/curseforge.hpp"

#include <algorithm>
#include <cstdlib>

#include "core/http_client.hpp"
#include "core/text.hpp"
#include "kestrova/build_settings.hpp"

namespace kestrova {
namespace {

// Error texts quote at most this much of a response body.
constexpr std::size_t kQuotedBodyCap = 2048;

// Built on first use and kept for the life of the process, so the pointers handed out by
// find_curseforge_version stay valid.
const std::vector<CurseForgeVersionEntry>& version_table() {
    static const std::vector<CurseForgeVersionEntry> table{
        {"vanilla-classic",
         67408,
         {"1.15.7", "1.15.6", "1.15.5", "1.15.4", "1.15.3", "1.15.2", "1.15.1", "1.15.0"}},
        {"tbc-classic", 73246, {"2.5.4", "2.5.3", "2.5.2", "2.5.1"}},
        {"wotlk-classic", 73713, {"3.4.4", "3.4.3", "3.4.2", "3.4.1", "3.4.0"}},
        {"cata-classic", 77522, {"4.4.2", "4.4.1", "4.4.0"}},
    };
    return table;
}

// Negative numbers, fractions and numbers held as strings all give nullopt. A signed value is
// accepted when it is zero or more, because JSON built in code may hold 5 as a signed integer.
std::optional<std::uint64_t> as_unsigned(const json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

// A missing field and one of the wrong kind look the same to the caller.
std::optional<std::uint64_t> unsigned_field(const json& record, const char* name) {
    auto found = record.find(name);
    return found == record.end() ? std::nullopt : as_unsigned(*found);
}

// `body` is valid UTF-8; the cut never splits a character.
std::string quoted_body(const std::string& body) {
    if (body.size() <= kQuotedBodyCap) return body;
    // The text is longer than the cap here, so body[cut] exists. Bytes of the form 10xxxxxx
    // continue a character: if a three-byte character starts at 2047, the cut steps back from 2048
    // to 2047 and drops that character whole.
    std::size_t cut = kQuotedBodyCap;
    while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
    return body.substr(0, cut) + "…";
}

// The fallback stands in for an absent "data" member; one that is present but null is returned as
// null.
json data_or(const json& body, json fallback) {
    if (body.is_object() && body.contains("data")) return body["data"];
    return fallback;
}

}  // namespace

// The key must match exactly, case included; an unknown one gives null, which search_pairs turns
// into UNSUPPORTED_VERSION.
const CurseForgeVersionEntry* find_curseforge_version(std::string_view key) {
    for (const auto& entry : version_table()) {
        if (entry.key == key) return &entry;
    }
    return nullptr;
}

// The environment variable wins over the key built into the program. One that is blank or not
// valid UTF-8 counts as unset.
std::string curseforge_api_key() {
    if (const char* env = std::getenv("KESTROVA_CURSEFORGE_API_KEY"); env && is_valid_utf8(env)) {
        auto trimmed = trim_unicode_whitespace(env);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return std::string(build::kCurseforgeApiKey);
}

namespace {

std::string request_url(std::string_view path, const QueryPairs& pairs) {
    return http::append_query(std::string(build::kCurseforgeApiBase) + std::string(path), pairs);
}

Result<QueryPairs> search_pairs(const CurseForgeSearchArgs& args) {
    const auto* entry = find_curseforge_version(args.game_version);
    if (!entry) return fail("UNSUPPORTED_VERSION", "Unsupported game version: " + args.game_version);
    // Options the caller left out get their defaults here: sort field 1, descending, from index 0,
    // 20 to a page.
    QueryPairs pairs{
        {"gameId", "1"},
        {"gameVersionTypeId", std::to_string(entry->type_id)},
        {"sortField", std::to_string(args.sort_field.value_or(1))},
        {"sortOrder", args.sort_order.value_or("desc")},
        {"index", std::to_string(args.index.value_or(0))},
        {"pageSize", std::to_string(args.page_size.value_or(20))},
    };
    // The gameVersion parameter is repeated for the patches of the chosen version: "tbc-classic"
    // adds four of them, 2.5.4 down to 2.5.1.
    for (auto version : entry->versions) pairs.emplace_back("gameVersion", std::string(version));
    if (args.search_filter) {
        auto filter = trim_unicode_whitespace(*args.search_filter);
        if (!filter.empty()) pairs.emplace_back("searchFilter", std::string(filter));
    }
    if (args.category_id) pairs.emplace_back("categoryId", std::to_string(*args.category_id));
    return pairs;
}

QueryPairs files_pairs(std::optional<std::uint64_t> game_version_type_id, const std::optional<std::string>& game_version) {
    QueryPairs pairs;
    if (game_version_type_id) pairs.emplace_back("gameVersionTypeId", std::to_string(*game_version_type_id));
    // Trimming serves just the blank test; the version itself is sent as given, unlike the search
    // filter, which is sent trimmed.
    if (game_version && !trim_unicode_whitespace(*game_version).empty())
        pairs.emplace_back("gameVersion", *game_version);
    return pairs;
}

std::string files_path(std::uint64_t addon_id) { return "/mods/" + std::to_string(addon_id) + "/files"; }
std::string details_path(std::uint64_t addon_id) { return "/mods/" + std::to_string(addon_id); }
std::string download_url_path(std::uint64_t mod_id, std::uint64_t file_id) {
    return "/mods/" + std::to_string(mod_id) + "/files/" + std::to_string(file_id) + "/download-url";
}
// Carries its query in the path, so its callers pass no pairs.
constexpr std::string_view kCategoriesPath = "/categories?gameId=1";

}  // namespace

// Returns the parsed body of a 2xx answer. A transport failure passes on the client's error;
// another status or an unparsable body becomes "IO_ERROR".
Result<json> curseforge_get(std::string_view path, const QueryPairs& pairs, CalledAt called_at) {
    auto* client = KESTROVA_TRY(http::build_http_client());
    std::string key = curseforge_api_key();
    // Checked before the request is built, since a key from the environment may hold characters
    // that a header cannot carry.
    if (!http::is_header_value(key)) {
        return fail(command_error_from_error_chain("builder error", {"failed to parse header value"}));
    }
    http::Request request;
    request.url = request_url(path, pairs);
    request.headers = {{"Accept", "application/json"}};
    request.sensitive_headers = {{"x-api-key", std::move(key)}};
    request.timeout = kCurseforgeTimeout;
    // The time since the command was called counts against the timeout, so the request gets what
    // is left of it. When nothing is left, the timeout error is returned without sending.
    if (called_at) {
        const auto left = http::time_left(*called_at, kCurseforgeTimeout);
        if (!left) return fail(http::timeout_error(request.url));
        request.timeout = *left;
    }
    auto response = client->fetch(request);
    if (!response) return fail(response.error().error);
    // The lossy conversion comes first because quoted_body relies on valid UTF-8 to find its cut.
    std::string body = utf8_lossy(response->body);
    if (response->head.status < 200 || response->head.status > 299) {
        return fail("IO_ERROR", "CurseForge API error: " + http::status_line(response->head.status) + " " +
                                    quoted_body(body));
    }
    try {
        return json::parse(body);
    } catch (const json::exception& error) {
        return fail("IO_ERROR", error.what());
    }
}

// An unsupported version fails before any request is made. The result has both keys whatever the
// body holds: "addons" falls back to an empty array and "pagination" to a totalCount of 0.
Result<json> curseforge_search_task(const CurseForgeSearchArgs& args, CalledAt called_at) {
    auto pairs = KESTROVA_TRY(search_pairs(args));
    auto body = KESTROVA_TRY(curseforge_get("/mods/search", pairs, called_at));
    json out = json::object();
    out["addons"] = data_or(body, json::array());
    out["pagination"] =
        body.is_object() && body.contains("pagination") ? body["pagination"] : json{{"totalCount", 0}};
    return out;
}

// Tries up to three times, and repeats after an error as well as after an answer without files. An
// empty list counts as final on the third try alone.
Result<json> curseforge_addon_files_task(std::uint64_t addon_id,
                                         std::optional<std::uint64_t> game_version_type_id,
                                         const std::optional<std::string>& game_version,
                                         const Sleeper& sleeper, CalledAt called_at) {
    const QueryPairs pairs = files_pairs(game_version_type_id, game_version);
    const std::string path = files_path(addon_id);
    std::optional<CommandError> last_error;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // The wait before the command started is charged to the first attempt; the later ones run
        // with the full timeout.
        auto body = curseforge_get(path, pairs, attempt == 1 ? called_at : CalledAt{});
        if (!body) {
            last_error = body.error();
        } else {
            // An earlier failure is forgotten once a request succeeds.
            last_error.reset();
            json data = data_or(*body, json::array());
            if ((data.is_array() && !data.empty()) || attempt == 3) return data;
        }
        // The pause grows with the attempt: 500 ms after the first, 1000 ms after the second.
        sleeper(std::chrono::milliseconds(500 * attempt));
    }
    // Reached just when the third attempt failed, as a successful third attempt returns above;
    // last_error is therefore set.
    return fail(*last_error);
}

// The result is null, not an error, when the answer has no "data" member.
Result<json> curseforge_addon_details_task(std::uint64_t addon_id, CalledAt called_at) {
    auto body = KESTROVA_TRY(curseforge_get(details_path(addon_id), {}, called_at));
    return data_or(body, nullptr);
}

Result<json> curseforge_download_url_task(std::uint64_t mod_id, std::uint64_t file_id, CalledAt called_at) {
    auto body = KESTROVA_TRY(curseforge_get(download_url_path(mod_id, file_id), {}, called_at));
    return data_or(body, nullptr);
}

// Splits the flat category list into top-level entries and children grouped by parent id. With ids
// 10 (parent 1) and 11 (parent 10), 10 becomes a parent entry with hasChildren true, and 11 lands
// under the key "10". Input that is not an array gives three empty collections.
json reshape_curseforge_categories(const json& data) {
    // Points into `data`, which must stay unchanged until the records have been copied out.
    std::vector<const json*> kept;
    if (data.is_array()) {
        for (const auto& record : data) {
            if (!record.is_object()) continue;
            auto class_id = unsigned_field(record, "classId");
            auto id = unsigned_field(record, "id");
            bool root = id.has_value() && *id == 1;
            // Keeps the records of class 1, without the class's own record, whose id is 1.
            if (class_id.has_value() && *class_id == 1 && !root) kept.push_back(&record);
        }
    }
    auto parent_of = [](const json& record) { return unsigned_field(record, "parentCategoryId"); };
    json parents = json::array();
    json children = json::object();
    json all = json::array();
    for (const json* record : kept) {
        all.push_back(*record);
        std::uint64_t id = unsigned_field(*record, "id").value_or(0);
        std::string label = record->contains("name") && (*record)["name"].is_string()
                                ? (*record)["name"].get<std::string>()
                                : "";
        auto parent = parent_of(*record);
        // Parent 1 is the class record left out above, so its direct children are the top level. A
        // record without a usable parent id joins them.
        if (!parent || *parent == 1) {
            bool has_children = false;
            for (const json* other : kept) {
                auto other_parent = parent_of(*other);
                if (other_parent.has_value() && *other_parent == id) has_children = true;
            }
            parents.push_back(json{{"value", id}, {"label", label}, {"hasChildren", has_children}});
        } else {
            // The key is a string because JSON objects allow no other. The first child of a parent
            // finds a null there, which push_back turns into an array.
            children[std::to_string(*parent)].push_back(
                json{{"value", id}, {"label", label}, {"parentId", *parent}});
        }
    }
    json out = json::object();
    out["parentCategories"] = std::move(parents);
    out["childCategories"] = std::move(children);
    out["allCategories"] = std::move(all);
    return out;
}

Result<json> curseforge_categories_task(CalledAt called_at) {
    auto body = KESTROVA_TRY(curseforge_get(kCategoriesPath, {}, called_at));
    return reshape_curseforge_categories(data_or(body, json::array()));
}

// Builds the timeout error of a command from its JSON arguments alone, without sending anything.
// Arguments of the wrong type count as absent, and a missing id shows as 0 in the URL.
CommandError curseforge_late_error(std::string_view command, const json& arguments) {
    auto number = [&](const char* key) -> std::optional<std::uint64_t> {
        auto it = arguments.is_object() ? arguments.find(key) : arguments.end();
        return it == arguments.end() ? std::nullopt : as_unsigned(*it);
    };
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = arguments.is_object() ? arguments.find(key) : arguments.end();
        if (it == arguments.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    if (command == "curseforge_search") {
        CurseForgeSearchArgs args;
        args.game_version = text("gameVersion").value_or("");
        args.search_filter = text("searchFilter");
        args.category_id = number("categoryId");
        if (auto v = number("sortField")) args.sort_field = static_cast<std::uint32_t>(*v);
        args.sort_order = text("sortOrder");
        if (auto v = number("index")) args.index = static_cast<std::uint32_t>(*v);
        if (auto v = number("pageSize")) args.page_size = static_cast<std::uint32_t>(*v);
        auto pairs = search_pairs(args);
        // The version error comes before the timeout, just as the search itself would fail on it
        // before sending.
        if (!pairs) return pairs.error();
        return http::timeout_error(request_url("/mods/search", *pairs));
    }
    if (command == "curseforge_addon_files") {
        const auto pairs = files_pairs(number("gameVersionTypeId"), text("gameVersion"));
        return http::timeout_error(request_url(files_path(number("addonId").value_or(0)), pairs));
    }
    if (command == "curseforge_addon_details") {
        return http::timeout_error(request_url(details_path(number("addonId").value_or(0)), {}));
    }
    if (command == "curseforge_download_url") {
        return http::timeout_error(
            request_url(download_url_path(number("modId").value_or(0), number("fileId").value_or(0)), {}));
    }
    // The categories command takes no arguments; a command name not matched above ends here too.
    return http::timeout_error(request_url(kCategoriesPath, {}));
}

}  // namespace kestrova
