#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// A semantic version (MAJOR.MINOR.PATCH[-pre.release][+build]); build metadata does not order.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> prerelease;

    std::strong_ordering operator<=>(const SemVer& other) const;
    bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

// Accepts an optional leading "v". Nothing when the text is not a semantic version.
std::optional<SemVer> parse_semver(std::string_view text);

}  // namespace kestrova
