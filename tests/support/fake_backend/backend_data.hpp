#pragma once
// The fake backend's records, read once from a fixture folder:
//   users.json                  array of users; each has "id", "token" (the sign-in token the fake
//                               hands out and accepts) and the public profile fields ("meta", ...)
//   catalogue/<type>.json       array of catalogue records of one post type, e.g. wotlk-addons.json
//   addons/<name>/              folders zipped at load into <name>.zip, served under
//                               /wp-content/uploads/addons/
// "{{site}}" anywhere in a JSON file stands for the site's base address (https://<site host>).

#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrova::fake_backend {

struct BackendData {
    nlohmann::json users = nlohmann::json::array();
    std::map<std::string, nlohmann::json> catalogue;
    std::map<std::string, std::string> archives;

    // Throws std::runtime_error naming the file that could not be read.
    static BackendData load(const std::filesystem::path& folder);

    const nlohmann::json* find_user(long long id) const;
};

// A fixture file with "{{site}}" replaced; both throw std::runtime_error naming the file.
std::string read_fixture_text(const std::filesystem::path& file);
nlohmann::json read_fixture_json(const std::filesystem::path& file);
// The folder's contents (not the folder itself) as ZIP bytes, the same at every call.
std::string zip_fixture_folder(const std::filesystem::path& folder);

// The user as the site shows it: the record without its token.
nlohmann::json public_user(const nlohmann::json& user);

}  // namespace kestrova::fake_backend
