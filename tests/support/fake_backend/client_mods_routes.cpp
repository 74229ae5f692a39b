// Client mods: the post listing with its mod types, the install counter, media records and the mod
// archives, from client-mods/ (client-mods.json, mod-type.json, media.json; archives/<name>/ zipped
// at start and served as /wp-content/uploads/client-mods/<name>.zip).
#include "backend_state.hpp"

namespace kestrova::fake_backend {
namespace {

namespace fs = std::filesystem;

// Filled once by the constructor and then shared by the handlers. Only `installs_counted` changes
// after that, so it alone needs the lock.
struct ClientMods {
    Json mods = Json::array();
    Json types = Json::array();
    Json media = Json::array();
    std::map<std::string, std::string> archives;
    // Installs posted since the start, by mod id. Guarded by `State::mutex`.
    std::map<long long, int> installs_counted;

    explicit ClientMods(const fs::path& fixtures) {
        const auto folder = fixtures / "client-mods";
        // Without fixtures the lists stay empty arrays: listings then answer with no records and
        // lookups by id end in a 404.
        if (fixtures.empty() || !fs::is_directory(folder)) return;
        mods = read_fixture_json(folder / "client-mods.json");
        types = read_fixture_json(folder / "mod-type.json");
        media = read_fixture_json(folder / "media.json");
        // Each folder becomes one archive under its own name plus ".zip", the same text the
        // download route captures, and loose files are passed over. The `archives` folder must
        // exist once `client-mods` does, because this iterator throws when it can't open it.
        for (const auto& entry : fs::directory_iterator(folder / "archives")) {
            if (entry.is_directory()) archives[entry.path().filename().string() + ".zip"] = zip_fixture_folder(entry.path());
        }
    }

    // Serves the mods and the media alike. The pointer leads into the given list and stays valid
    // because the lists don't change after loading; null means no record has the id.
    const Json* find(const Json& list, long long id) const {
        for (const auto& record : list) {
            if (record.value("id", -1LL) == id) return &record;
        }
        return nullptr;
    }
};

}  // namespace

void add_client_mods_routes(State& state) {
    // Each handler captures its own copy of this pointer, so the data lives as long as the routes
    // that use it.
    const auto mods = std::make_shared<ClientMods>(state.options.fixtures);

    state.router.add("GET", "/wp-json/wp/v2/client-mods", [mods](const auto& request, auto& response, const auto&) {
        // Only published posts exist for an anonymous reader, whatever `status` asks.
        const auto status = request.has_param("status") ? request.get_param_value("status") : "publish";
        if (status != "publish") {
            send_error(response, 400, "rest_invalid_param", "Invalid parameter(s): status");
            return;
        }
        std::vector<Json> listed;
        for (const auto& mod : mods->mods) {
            // A mod without a status counts as published.
            if (mod.value("status", "publish") == "publish") listed.push_back(mod);
        }
        send_page(response, listed, int_param(request, "page", 1), int_param(request, "per_page", 10));
    });

    state.router.add("GET", R"(/wp-json/wp/v2/client-mods/(\d+))", [mods](const auto&, auto& response, const auto& match) {
        // The lookup goes by id alone; unlike the listing, it doesn't look at the status.
        const auto* mod = mods->find(mods->mods, std::stoll(match[1].str()));
        if (!mod) return send_error(response, 404, "rest_post_invalid_id", "Invalid post ID.");
        send_json(response, 200, *mod);
    });

    state.router.add("GET", "/wp-json/wp/v2/mod-type", [mods](const auto& request, auto& response, const auto&) {
        send_page(response, std::vector<Json>(mods->types.begin(), mods->types.end()), int_param(request, "page", 1),
                  int_param(request, "per_page", 10));
    });

    state.router.add("POST", R"(/wp-json/wp/v2/client-mods/(\d+)/install)",
                     [&state, mods](const auto&, auto& response, const auto& match) {
                         const auto id = std::stoll(match[1].str());
                         const auto* mod = mods->find(mods->mods, id);
                         if (!mod) return send_error(response, 404, "rest_post_invalid_id", "Invalid post ID.");
                         // Requests can be handled on several threads at once, and the increment
                         // below both inserts into the map and changes the count.
                         std::lock_guard lock(state.mutex);
                         // The starting count is the record's own `installs`, else the one inside
                         // `meta_box`, else 0.
                         const auto base = mod->value("installs", mod->value("meta_box", Json::object()).value("client_mods_installs", 0));
                         // A mod not yet counted starts at 0 in the map. With a base of 120 the
                         // first post answers 121 and the second 122, while the record itself
                         // stays at 120, so the listing and the single-mod route don't show the
                         // added installs.
                         const auto count = base + ++mods->installs_counted[id];
                         send_json(response, 200, {{"success", true}, {"installs", count}});
                     });

    state.router.add("GET", R"(/wp-json/wp/v2/media/(\d+))", [mods](const auto&, auto& response, const auto& match) {
        const auto* record = mods->find(mods->media, std::stoll(match[1].str()));
        if (!record) return send_error(response, 404, "rest_post_invalid_id", "Invalid post ID.");
        send_json(response, 200, *record);
    });

    state.router.add("GET", R"(/wp-content/uploads/client-mods/([^/]+\.zip))", [mods](const auto&, auto& response, const auto& match) {
        // The captured name includes ".zip", as the map's keys do.
        const auto found = mods->archives.find(match[1].str());
        if (found == mods->archives.end()) {
            response.status = 404;
            return;
        }
        response.set_content(found->second, "application/zip");
    });
}

}  // namespace kestrova::fake_backend
