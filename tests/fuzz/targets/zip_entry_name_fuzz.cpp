// The traversal guard on raw entry names: a name it lets through never leads out of the target.
#include <filesystem>

#include "core/paths.hpp"
#include "fuzz_support.hpp"
#include "services/addons/zip_extract.hpp"

namespace fs = std::filesystem;
using namespace kestrova;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto name = fuzz::as_text(data, size);
    if (!is_safe_entry_name(name)) return 0;
    fuzz::expect(name.find('\0') == std::string_view::npos, "a safe name holds NUL");
    fuzz::expect(!name.starts_with('/'), "a safe name is absolute");

    const fs::path target = "/srv/kestrova/AddOns";
    const fs::path output = target / fs::path(name);
    const auto relative = output.lexically_normal().lexically_relative(target);
    const bool inside = !relative.empty() && *relative.begin() != "..";
    fuzz::expect(inside, "a safe name leads out of the target", output.native());
    // The second guard extraction applies must not disagree about where the entry lands.
    if (is_path_inside(output, target)) fuzz::expect(inside, "is_path_inside accepts an escape", output.native());
    return 0;
}
