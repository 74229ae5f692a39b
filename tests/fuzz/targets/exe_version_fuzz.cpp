// The version-string scan over executable bytes: whatever the bytes, every text it finds is UTF-8
// and at most 100 UTF-16 units long.
#include <array>

#include "core/text.hpp"
#include "fuzz_support.hpp"
#include "services/game/exe_version.hpp"

using namespace kestrova;

namespace {

constexpr std::array<std::string_view, 4> kKeys = {"ProductName", "FileDescription", "ProductVersion",
                                                   "FileVersion"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = fuzz::as_text(data, size);
    for (const auto key : kKeys) {
        const auto text = read_pe_version_string(bytes, key);
        fuzz::expect(is_valid_utf8(text), "a version string is not UTF-8", text);
        fuzz::expect(text.size() <= 400, "a version string is longer than 100 units");
    }

    return 0;
}
