// .toc files through the commands that read and rewrite them (path guard, file reads, atomic
// replace): they answer what the text readers give for the same bytes. Slow next to toc_text: every
// command walks the path guard up to the root.
#include <filesystem>

#include "core/text.hpp"
#include "fuzz_support.hpp"
#include "services/addons/toc_file.hpp"

namespace fs = std::filesystem;
using namespace kestrova;

namespace {

void check_file(std::string_view text) {
    // The commands only accept paths inside a game installation (or the data folder).
    const fs::path game = fuzz::scratch_folder() / "Game";
    const fs::path folder = game / "Interface" / "AddOns" / "MyAddon";
    static const bool made = fs::create_directories(game / "Data") && fs::create_directories(folder);
    (void)made;
    const fs::path toc = folder / "MyAddon.toc";
    fuzz::write_bytes(toc, text);

    const auto version = read_toc_version(toc.native());
    const auto title = read_toc_title(toc.native());
    const auto dependencies = read_toc_dependencies(toc.native());
    // Only text that is not UTF-8 may be refused; the path itself always passes the guard.
    if (is_valid_utf8(text)) fuzz::expect(version && title && dependencies, "a readable .toc was refused");
    if (version && *version) fuzz::expect(*version == toc_version_in(text), "the file's version differs from the text's");
    if (title && *title) fuzz::expect(*title == toc_title_in(text), "the file's title differs from the text's");
    if (dependencies) fuzz::expect(*dependencies == toc_dependencies_in(text), "the file's dependencies differ");

    FileWriterSeams seams;
    seams.sleep = [](std::chrono::milliseconds) {};
    if (update_toc_version(folder.native(), "1.2.3", seams)) {
        const auto after = read_toc_version(toc.native());
        fuzz::expect(after && *after == "1.2.3", "an updated version does not read back");
    }
    fuzz::expect(fuzz::names_in(folder) == std::vector<std::string>{"MyAddon.toc"}, "the update left files behind");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    check_file(text);
    return 0;
}
