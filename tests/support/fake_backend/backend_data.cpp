/*
 * Turns a folder of fixtures into records and ZIP bytes held in memory. JSON passes through the
 * placeholder replacement first and is parsed after it, while addon folders are packed into a
 * temporary archive whose bytes are read back. Files that cannot be read or parsed raise an error
 * with their path, so a broken fixture shows at load and not in a later answer.
 */
#include "backend_data.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/zip_archive.hpp"
#include "fake_backend.hpp"
#include "kestrova/build_settings.hpp"
#include "support/temp_dir.hpp"

namespace kestrova::fake_backend {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& file) {
    // Binary mode matters because this also reads finished archives, which newline translation
    // would damage.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace

nlohmann::json read_fixture_json(const fs::path& file) {
    const std::string text = read_fixture_text(file);
    try {
        return nlohmann::json::parse(text);
    } catch (const std::exception& error) {
        // The parser's message does not name the file, so the path is put in front.
        throw std::runtime_error(file.string() + ": " + error.what());
    }
}

// Entries in name order, so the bytes are the same at every load.
std::string zip_fixture_folder(const fs::path& folder) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) entries.push_back(entry.path());
    // Directory iteration has no fixed order. Sorting also puts a folder before what it contains.
    std::sort(entries.begin(), entries.end());

    testing::TempDir work;
    const auto archive = work.path() / "archive.zip";
    auto writer = ZipWriter::create(archive);
    if (!writer) throw std::runtime_error("cannot create an archive for " + folder.string());
    for (const auto& path : entries) {
        // Names are relative to the folder and use forward slashes, such as "Foo/Foo.toc"; a
        // directory ends in "/".
        const auto name = fs::relative(path, folder).generic_string();
        const auto added = fs::is_directory(path) ? writer->add_directory(name + "/")
                                                  : writer->add_bytes(name, read_text(path));
        if (!added) throw std::runtime_error("cannot add " + path.string() + " to its archive");
    }
    // Must come before the read below, because a ZIP keeps its list of entries at the end.
    if (!writer->finish()) throw std::runtime_error("cannot write the archive of " + folder.string());
    return read_text(archive);
}

std::string read_fixture_text(const fs::path& file) {
    std::string text = read_text(file);
    const std::string placeholder = "{{site}}";
    const std::string site = site_base();
    // The search goes on behind the inserted address, so replaced text is not scanned again.
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + site.size())) {
        text.replace(at, placeholder.size(), site);
    }
    return text;
}

std::string site_base() { return "https://" + std::string(build::kSiteHost); }

nlohmann::json public_user(const nlohmann::json& user) {
    // Works on a copy; the stored record must keep its token for the sign-in checks.
    auto shown = user;
    shown.erase("token");
    return shown;
}

BackendData BackendData::load(const fs::path& folder) {
    BackendData data;
    // No path means no fixtures and gives empty data, while a path that is not a folder throws.
    // Inside the folder each part is optional.
    if (folder.empty()) return data;
    if (!fs::is_directory(folder)) throw std::runtime_error("no fixture folder " + folder.string());
    if (fs::exists(folder / "users.json")) data.users = read_fixture_json(folder / "users.json");
    if (fs::is_directory(folder / "catalogue")) {
        for (const auto& entry : fs::directory_iterator(folder / "catalogue")) {
            if (entry.path().extension() == ".json") {
                data.catalogue[entry.path().stem().string()] = read_fixture_json(entry.path());
            }
        }
    }
    if (fs::is_directory(folder / "addons")) {
        for (const auto& entry : fs::directory_iterator(folder / "addons")) {
            if (entry.is_directory()) {
                // filename() keeps dots that stem() would cut: "Foo-1.2" becomes "Foo-1.2.zip".
                data.archives[entry.path().filename().string() + ".zip"] = zip_fixture_folder(entry.path());
            }
        }
    }
    return data;
}

const nlohmann::json* BackendData::find_user(long long id) const {
    for (const auto& user : users) {
        // The default of -1 keeps a record without an id from matching an ordinary one. The
        // pointer refers into `users` and holds only while that array is unchanged.
        if (user.value("id", -1LL) == id) return &user;
    }
    return nullptr;
}

}  // namespace kestrova::fake_backend
