// CurseForge's REST API (v1) and its file CDN, answered under their own host names from
// curseforge/mods.json (mod records, each with a fixture-only "files" list) and
// curseforge/categories.json; file archives are the folders of curseforge/files/, zipped at start.
#include "backend_state.hpp"

#include <charconv>

#include "kestrova/build_settings.hpp"

namespace kestrova::fake_backend {
namespace {

namespace fs = std::filesystem;

// The CDN hosts the page tries for a file, in its order.
constexpr const char* kCdnHosts[] = {"edge.forgecdn.net", "mediafiles.forgecdn.net", "media.forgecdn.net"};

// Loaded once; the keys "files", "archive" and "gameVersionTypeId" of the fixture are not CurseForge's.
struct CurseForgeData {
    Json mods = Json::array();
    Json categories = Json::array();
    std::map<long long, std::string> archives;  // file id → zip bytes
};

// The host of the request in lower case and without its port, so that it can be compared directly
// with the plain names in `kCdnHosts` and the API host. The port has to go because clients add it
// to the header when it isn't the default one.
std::string host_of(const httplib::Request& request) {
    auto host = lower_ascii(request.get_header_value("Host"));
    if (const auto colon = host.find(':'); colon != std::string::npos) host.resize(colon);
    return host;
}

bool is_cdn_host(const std::string& host) {
    return std::any_of(std::begin(kCdnHosts), std::end(kCdnHosts), [&](const char* cdn) { return host == cdn; });
}

// Builds the address that the CDN route below can take apart again. The id is split into thousands
// and a remainder padded to three digits: 4567012 gives "4567/012". Without the padding the
// remainder would be "12", which the route's three-digit pattern refuses.
std::string cdn_url(long long file_id, const std::string& file_name) {
    char folder[32];
    std::snprintf(folder, sizeof folder, "%lld/%03lld", file_id / 1000, file_id % 1000);
    std::string encoded;
    // The bytes are taken as unsigned because `isalnum` is undefined for negative values, and
    // because a negative one would print as more than two hex digits. A space becomes "%20" and a
    // plus sign "%2B"; UTF-8 letters are escaped byte by byte.
    for (const unsigned char c : file_name) {
        if (std::isalnum(c) || std::strchr("-_.~", c)) {
            encoded += static_cast<char>(c);
        } else {
            // Room for the percent sign, two hex digits and the terminating zero.
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            encoded += escape;
        }
    }
    return std::string("https://") + kCdnHosts[0] + "/files/" + folder + "/" + encoded;
}

// A file record as the API answers it.
Json public_file(const Json& mod, const Json& file, std::size_t length) {
    // Works on a copy, since the fixture record is still needed with its private keys, here and in
    // `file_matches`.
    Json shown = file;
    shown.erase("archive");
    shown.erase("gameVersionTypeId");
    shown["modId"] = mod["id"];
    shown["fileStatus"] = 4;
    shown["isAvailable"] = true;
    // The length is that of the zip the CDN route serves, so a client that compares it with its
    // download finds them equal.
    shown["fileLength"] = length;
    shown["dependencies"] = Json::array();
    // Only an absent key is filled in. A `downloadUrl` that the fixture sets to null stays null,
    // which lets a fixture describe a file whose record offers no address.
    if (!shown.contains("downloadUrl")) shown["downloadUrl"] = cdn_url(file["id"], file["fileName"]);
    Json sortable = Json::array();
    for (const auto& version : file.value("gameVersions", Json::array())) {
        // One entry for each game version of the file. The type id is read from `file` because it
        // has already been removed from `shown`.
        sortable.push_back({{"gameVersionName", version},
                            {"gameVersion", version},
                            {"gameVersionTypeId", file.value("gameVersionTypeId", 0)}});
    }
    shown["sortableGameVersions"] = sortable;
    return shown;
}

class CurseForge {
  public:
    // Loads the records and zips the archives up front. Nothing changes `m_data` afterwards, so
    // the const methods can run on several server threads without a lock and hand out pointers
    // into it.
    explicit CurseForge(const fs::path& fixtures) {
        const auto folder = fixtures / "curseforge";
        if (fixtures.empty() || !fs::is_directory(folder)) return;
        m_data.categories = read_fixture_json(folder / "categories.json");
        m_data.mods = read_fixture_json(folder / "mods.json");
        std::map<std::string, std::string> zipped;
        for (const auto& mod : m_data.mods) {
            for (const auto& file : mod["files"]) {
                const auto name = file.at("archive").get<std::string>();
                // Several files may name the same archive folder. It is zipped once for all of
                // them, and its bytes are then stored under each file's id.
                if (!zipped.contains(name)) zipped[name] = zip_fixture_folder(folder / "files" / name);
                // Every file record gets an entry here, which is what lets the later `archives.at`
                // calls go without a check.
                m_data.archives[file.at("id").get<long long>()] = zipped[name];
            }
        }
    }

    Json files_of(const Json& mod) const {
        Json files = Json::array();
        for (const auto& file : mod["files"]) {
            files.push_back(public_file(mod, file, m_data.archives.at(file["id"].get<long long>()).size()));
        }
        return files;
    }

    // The mod as /mods/{id} and /mods/search answer it: its files as latestFiles and their index.
    Json public_mod(const Json& mod) const {
        // The API knows no "files" key, so the copy loses it and shows the same records under
        // `latestFiles` instead.
        Json shown = mod;
        shown.erase("files");
        shown["latestFiles"] = files_of(mod);
        Json indexes = Json::array();
        // The index is flat, with one entry for each pair of file and game version: a file listed
        // for two versions adds two entries with the same `fileId`.
        for (const auto& file : mod["files"]) {
            for (const auto& version : file.value("gameVersions", Json::array())) {
                indexes.push_back({{"gameVersion", version},
                                   {"fileId", file["id"]},
                                   {"filename", file["fileName"]},
                                   {"releaseType", file["releaseType"]},
                                   {"gameVersionTypeId", file.value("gameVersionTypeId", 0)}});
            }
        }
        shown["latestFilesIndexes"] = indexes;
        return shown;
    }

    // The pointer leads into `m_data.mods` and is null for an unknown id. The record still has its
    // "files", so it must pass through `public_mod` before it is sent.
    const Json* find_mod(long long id) const {
        for (const auto& mod : m_data.mods) {
            if (mod.value("id", -1LL) == id) return &mod;
        }
        return nullptr;
    }

    // Both conditions have to hold for the same file. An empty type id or an empty version list
    // sets no condition, and with several versions one match is enough.
    static bool file_matches(const Json& file, const std::string& type_id, const std::vector<std::string>& versions) {
        if (!type_id.empty() && std::to_string(file.value("gameVersionTypeId", 0)) != type_id) return false;
        if (versions.empty()) return true;
        for (const auto& have : file.value("gameVersions", Json::array())) {
            if (std::find(versions.begin(), versions.end(), have.get<std::string>()) != versions.end()) return true;
        }
        return false;
    }

    void search(const httplib::Request& request, httplib::Response& response) const {
        const auto type_id = request.get_param_value("gameVersionTypeId");
        std::vector<std::string> versions;
        // `gameVersion` may be repeated in the query; a file that has one of the values passes.
        for (std::size_t i = 0; i < request.get_param_value_count("gameVersion"); ++i) {
            versions.push_back(request.get_param_value("gameVersion", i));
        }
        const auto filter = lower_ascii(request.get_param_value("searchFilter"));
        const auto category = request.get_param_value("categoryId");
        std::vector<Json> found;
        for (const auto& mod : m_data.mods) {
            // A mod passes when one of its files does. A mod with no files is therefore never
            // found, even by a search that sets no version.
            const bool version_ok = std::any_of(mod["files"].begin(), mod["files"].end(),
                                                [&](const Json& file) { return file_matches(file, type_id, versions); });
            // The text is looked for in the name and the summary, without regard to ASCII case.
            const bool text_ok = filter.empty() || lower_ascii(mod.value("name", "")).find(filter) != std::string::npos ||
                                 lower_ascii(mod.value("summary", "")).find(filter) != std::string::npos;
            const bool category_ok =
                category.empty() || std::any_of(mod["categories"].begin(), mod["categories"].end(), [&](const Json& c) {
                    return std::to_string(c.value("id", 0)) == category;
                });
            if (version_ok && text_ok && category_ok) found.push_back(mod);
        }
        // Sorting has to come before the page is cut, or each page would be sorted only within
        // itself. The order is descending unless the request says "asc".
        sort(found, request.get_param_value("sortField"), request.get_param_value("sortOrder") != "asc");

        const auto index = number_param(request, "index", 0);
        const auto page_size = number_param(request, "pageSize", 50);
        // `number_param` answers -1 for malformed text, so "index=abc" is refused here together
        // with values out of range.
        if (index < 0 || page_size < 1 || page_size > 50) {
            send_json(response, 400, {{"errorCode", 400}, {"errorMessage", "Invalid index or pageSize"}});
            return;
        }
        Json data = Json::array();
        // `index` counts records, not pages: with 120 found, index 100 and page size 50 give the
        // last 20. An index beyond the end gives an empty list rather than an error.
        for (auto i = static_cast<std::size_t>(index); i < found.size() && data.size() < static_cast<std::size_t>(page_size); ++i) {
            data.push_back(public_mod(found[i]));
        }
        // `resultCount` is the number on this page and `totalCount` the number before the page was
        // cut, from which a client can tell whether to go on.
        send_json(response, 200,
                  {{"data", data},
                   {"pagination", {{"index", index}, {"pageSize", page_size}, {"resultCount", data.size()}, {"totalCount", found.size()}}}});
    }

    // Answers with all of the mod's matching files at once: the request's index and page size
    // aren't read, and both counts are the number sent. Unlike the search, it looks at a single
    // `gameVersion`, and an empty one sets no condition.
    void files(const Json& mod, const httplib::Request& request, httplib::Response& response) const {
        std::vector<std::string> versions;
        if (const auto version = request.get_param_value("gameVersion"); !version.empty()) versions.push_back(version);
        Json data = Json::array();
        for (const auto& file : mod["files"]) {
            if (file_matches(file, request.get_param_value("gameVersionTypeId"), versions)) {
                data.push_back(public_file(mod, file, m_data.archives.at(file["id"].get<long long>()).size()));
            }
        }
        send_json(response, 200,
                  {{"data", data}, {"pagination", {{"index", 0}, {"pageSize", 50}, {"resultCount", data.size()}, {"totalCount", data.size()}}}});
    }

    // The download address of a file: the API answers the CDN URL whatever the record's downloadUrl says.
    std::optional<std::string> download_url(const Json& mod, long long file_id) const {
        // Only this mod's files are looked through, so the id of another mod's file gives no
        // address.
        for (const auto& file : mod["files"]) {
            if (file.value("id", -1LL) == file_id) return cdn_url(file_id, file["fileName"]);
        }
        return std::nullopt;
    }

    // /files/{a}/{b}/{name} on a CDN host (the server has decoded the path): the archive of file a×1000+b when the name is its file name.
    const std::string* cdn_file(long long file_id, const std::string& name) const {
        for (const auto& mod : m_data.mods) {
            for (const auto& file : mod["files"]) {
                // The name has to match as well as the id, so a URL with the right number and a
                // wrong file name ends in a 404.
                if (file.value("id", -1LL) == file_id && file.value("fileName", "") == name) {
                    return &m_data.archives.at(file_id);
                }
            }
        }
        return nullptr;
    }

    const Json& categories() const { return m_data.categories; }

  private:
    // Returns the fallback when the parameter is absent and -1 when it isn't a whole number that
    // fits. The callers treat negative values as invalid, so -1 needs no separate error path.
    static long long number_param(const httplib::Request& request, const char* name, long long fallback) {
        if (!request.has_param(name)) return fallback;
        const auto text = request.get_param_value(name);
        long long value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The end is compared too, because `from_chars` stops quietly at the first other
        // character: "12x" would otherwise pass as 12. Empty text and overflow set the error.
        return error == std::errc() && end == text.data() + text.size() ? value : -1;
    }

    // sortField: 1 featured (fixture order), 2 popularity and 6 downloads (downloadCount), 3 last
    // updated, 4 name, 5 first author.
    static void sort(std::vector<Json>& mods, const std::string& field, bool descending) {
        // Returning here leaves the fixture order as it is, whatever direction was asked for.
        if (field.empty() || field == "1") return;
        auto key = [&](const Json& mod) -> std::string {
            if (field == "2" || field == "6") {
                char padded[32];
                // The keys are compared as text, so counts are padded with zeros to equal width.
                // Unpadded, "9" would sort after "120"; padded to 20 digits, 9 comes before 120.
                std::snprintf(padded, sizeof padded, "%020lld", mod.value("downloadCount", 0LL));
                return padded;
            }
            if (field == "3") return mod.value("dateModified", "");
            if (field == "5") return mod["authors"].empty() ? "" : lower_ascii(mod["authors"][0].value("name", ""));
            // This is also the key for any field number not handled above.
            return lower_ascii(mod.value("name", ""));
        };
        // Mods with equal keys stay in fixture order in both directions, because the comparison is
        // swapped rather than the result reversed.
        std::stable_sort(mods.begin(), mods.end(),
                         [&](const Json& a, const Json& b) { return descending ? key(a) > key(b) : key(a) < key(b); });
    }

    CurseForgeData m_data;
};

// CurseForge's answer to a missing record: 404 with an empty body.
void not_found(httplib::Response& response) { response.status = 404; }

}  // namespace

// `FakeBackend::environment` uses this list as well, so a host added to the array is both answered
// here and routed to the backend.
std::vector<std::string> curseforge_cdn_hosts() { return {std::begin(kCdnHosts), std::end(kCdnHosts)}; }

void add_curseforge_routes(State& state) {
    const auto api = std::make_shared<CurseForge>(state.options.fixtures);
    const std::string api_host(build::kCurseforgeApiHost);

    // Host-based: the API answers only under its host and refuses a wrong key as CurseForge does
    // (403, empty body); the CDN answers only under its hosts.
    auto on_api = [&state, api_host](auto handler) {
        // The returned handler is kept by the router after this function has ended, so the host
        // name and the wrapped handler are copied. The state is held by reference and has to
        // outlive the routes.
        return [&state, api_host, handler](const httplib::Request& request, httplib::Response& response, const std::smatch& match) {
            // The host is checked before the key, so a request under another host gets a 404
            // whatever key it carries.
            if (host_of(request) != api_host) return not_found(response);
            const auto& key = state.options.curseforge_api_key;
            // With no key set in the options, requests pass with any key or none.
            if (key && request.get_header_value("x-api-key") != *key) {
                response.status = 403;
                return;
            }
            handler(request, response, match);
        };
    };

    state.router.add("GET", "/v1/mods/search", on_api([api](const auto& request, auto& response, const auto&) {
        if (request.get_param_value("gameId") != "1") {
            send_json(response, 400, {{"errorCode", 400}, {"errorMessage", "gameId is required"}});
            return;
        }
        api->search(request, response);
    }));

    state.router.add("GET", "/v1/categories", on_api([api](const auto& request, auto& response, const auto&) {
        // Another game gets an empty list with status 200 here, whereas the search refuses it with
        // a 400.
        send_json(response, 200, {{"data", request.get_param_value("gameId") == "1" ? api->categories() : Json::array()}});
    }));

    state.router.add("GET", R"(/v1/mods/(\d+))", on_api([api](const auto&, auto& response, const auto& match) {
        const auto* mod = api->find_mod(std::stoll(match[1].str()));
        if (!mod) return not_found(response);
        send_json(response, 200, {{"data", api->public_mod(*mod)}});
    }));

    state.router.add("GET", R"(/v1/mods/(\d+)/files)", on_api([api](const auto& request, auto& response, const auto& match) {
        const auto* mod = api->find_mod(std::stoll(match[1].str()));
        if (!mod) return not_found(response);
        api->files(*mod, request, response);
    }));

    state.router.add("GET", R"(/v1/mods/(\d+)/files/(\d+)/download-url)", on_api([api](const auto&, auto& response, const auto& match) {
        const auto* mod = api->find_mod(std::stoll(match[1].str()));
        // An unknown mod and an unknown file both end as an empty optional and so share the 404
        // below.
        const auto url = mod ? api->download_url(*mod, std::stoll(match[2].str())) : std::nullopt;
        if (!url) return not_found(response);
        send_json(response, 200, {{"data", *url}});
    }));

    // Not wrapped in `on_api`, because downloads go to the CDN hosts and carry no API key.
    state.router.add("GET", R"(/files/(\d+)/(\d{3})/([^/]+))", [api](const auto& request, auto& response, const auto& match) {
        if (!is_cdn_host(host_of(request))) return not_found(response);
        // Reverses the split in `cdn_url`: "4567" and "012" give 4567 × 1000 + 12 = 4567012.
        // `stoll` reads decimal by default, so the leading zero does no harm.
        const auto id = std::stoll(match[1].str()) * 1000 + std::stoll(match[2].str());
        const auto* archive = api->cdn_file(id, match[3].str());
        if (!archive) return not_found(response);
        response.set_content(*archive, "application/zip");
    });
}

}  // namespace kestrova::fake_backend
