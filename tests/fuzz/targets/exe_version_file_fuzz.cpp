// The executable version reader on a file beside a Data folder answers what the plain scan of the
// same bytes gives: it must find keys wherever they sit in the file.
#include <array>
#include <filesystem>

#include "fuzz_support.hpp"
#include "services/game/exe_version.hpp"

namespace fs = std::filesystem;
using namespace kestrova;

namespace {

constexpr std::array<std::string_view, 4> kKeys = {"ProductName", "FileDescription", "ProductVersion",
                                                   "FileVersion"};

std::optional<std::string> expected_version(std::string_view bytes) {
    if (!bytes.starts_with("MZ")) return std::nullopt;
    std::array<std::string, 4> texts;
    for (std::size_t i = 0; i < kKeys.size(); ++i) texts[i] = read_pe_version_string(bytes, kKeys[i]);
    if (!mentions_world_of_warcraft(texts[0]) && !mentions_world_of_warcraft(texts[1])) return std::nullopt;
    if (auto version = clean_version_text(texts[2])) return version;
    return clean_version_text(texts[3]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = fuzz::as_text(data, size);
    const fs::path game = fuzz::scratch_folder() / "Game";
    static const bool made = fs::create_directories(game / "Data");
    (void)made;
    const fs::path exe = game / "Wow.exe";
    fuzz::write_bytes(exe, bytes);
    const auto found = check_wow_version(exe.native());
    fuzz::expect(found.has_value(), "reading a readable executable failed");
    fuzz::expect(*found == expected_version(bytes), "the file reader disagrees with the scan",
                 found->value_or("<none>"));
    return 0;
}
