// The setup backup's metadata file: the import reads it from the unpacked archive and restores the
// paths it lists. Whatever it says, nothing lands outside WTF and Interface of the installation,
// the temporary folder is gone afterwards, and the answer serialises.
#include <filesystem>
#include <system_error>

#include "fuzz_support.hpp"
#include "services/setup/setup_backup_format.hpp"
#include "services/setup/setup_backup_import.hpp"

namespace fs = std::filesystem;
using namespace kestrova;

namespace {

struct Installation {
    fs::path archive = fuzz::scratch_folder() / "backup.zip";
    fs::path root = fuzz::scratch_folder() / "Wow";
    fs::path data = fuzz::scratch_folder() / "data";

    Installation() {
        fs::create_directories(root / "Data");
        fs::create_directories(data);
        fuzz::write_bytes(archive, "PK\x05\x06");
    }
    void reset() const {
        std::error_code ec;
        fs::remove_all(root / "WTF", ec);
        fs::remove_all(root / "Interface", ec);
    }
};

// Stands in for unpacking: the metadata under test beside a small WTF and Interface tree.
SetupImportPorts ports_writing(std::string_view metadata, const Installation& installation) {
    SetupImportPorts ports;
    ports.extract = [metadata](const fs::path&, const fs::path& target) -> Result<void> {
        fs::create_directories(target / "WTF" / "Account");
        fs::create_directories(target / "Interface" / "AddOns" / "Seed");
        fuzz::write_bytes(target / "WTF" / "Config.wtf", "SET locale \"enUS\"\n");
        fuzz::write_bytes(target / "WTF" / "Account" / "bindings-cache.wtf", "BINDINGMODE 0\n");
        fuzz::write_bytes(target / "Interface" / "AddOns" / "Seed" / "Seed.toc", "## Title: Seed\n");
        fuzz::write_bytes(target / std::string(kSetupMetadataEntry), metadata);
        return {};
    };
    ports.data_dir = [&installation]() -> Result<fs::path> { return installation.data; };
    // The archive is the fuzzer's own file: admit it as the user's pick would be.
    ports.admit_archive = [](std::string_view path) -> Result<fs::path> { return fs::path(path); };
    ports.now_unix_millis = [] {
        static std::uint64_t now = 1'700'000'000'000;
        return ++now;
    };
    return ports;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Installation installation;
    const auto ports = ports_writing(fuzz::as_text(data, size), installation);
    const json answer = setup_manager_import({installation.archive.native(), installation.root.native()}, ports);

    (void)answer.dump();
    fuzz::expect(answer.is_object() && answer.contains("success") && answer["success"].is_boolean(),
                 "the answer has no success flag", answer.dump());
    if (answer["success"].get<bool>()) {
        for (const auto& path : answer["restoredPaths"]) {
            fuzz::expect(path.is_string() && is_restorable_backup_path(path.get<std::string>()),
                         "a path that may not be restored was restored", path.dump());
        }
    }
    fuzz::expect(fuzz::names_in(installation.data).empty(), "the temporary folder outlived the import");
    fuzz::expect(fuzz::names_in(fuzz::scratch_folder()) == std::vector<std::string>{"Wow", "backup.zip", "data"},
                 "the import wrote beside the installation");
    for (const auto& name : fuzz::names_in(installation.root)) {
        fuzz::expect(name == "Data" || name == "WTF" || name == "Interface",
                     "the import wrote outside WTF and Interface", name);
    }
    fuzz::expect(fuzz::links_below(installation.root).empty(), "the import made a symbolic link");
    installation.reset();
    return 0;
}
