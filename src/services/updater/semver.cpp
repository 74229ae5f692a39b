/*
 * Parses semantic versions and orders them by precedence. parse_semver peels off the build part,
 * then the pre-release, then splits the three core numbers, and gives nothing at the first
 * malformed piece. The comparison relies on what parsing guarantees, above all that numeric
 * pre-release identifiers have no leading zeros. Build metadata is checked and then dropped.
 */
#include "services/updater/semver.hpp"

#include <charconv>

namespace kestrova {
namespace {

bool is_numeric(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Accepts "0" but not "01". Digits that do not fit 64 bits, such as 18446744073709551616, give
// nothing instead of wrapping.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (!is_numeric(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Gives at least one part and keeps empty ones: "1..2" becomes "1", "" and "2". The callers depend
// on this to reject doubled or trailing separators.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

bool is_identifier(std::string_view part) {
    if (part.empty()) return false;
    for (char c : part) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    const bool a_numeric = is_numeric(a);
    const bool b_numeric = is_numeric(b);
    if (a_numeric && b_numeric) {
        // Without leading zeros the longer number is the larger, so identifiers of any length
        // compare without conversion or overflow: "9" is below "10" because it has fewer digits. A
        // hand-built SemVer holding "01" would break this.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    // A numeric identifier ranks below an alphanumeric one, so 1.0.0-1 comes before 1.0.0-alpha.
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    // Plain character order, digits included: "rc10" comes before "rc2", while "rc.10" comes after
    // "rc.2" because its number is a separate identifier.
    return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
    if (auto c = major <=> other.major; c != 0) return c;
    if (auto c = minor <=> other.minor; c != 0) return c;
    if (auto c = patch <=> other.patch; c != 0) return c;
    // A version with a pre-release ranks below the same version without one.
    if (prerelease.empty() != other.prerelease.empty()) {
        return prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    for (std::size_t i = 0; i < prerelease.size() && i < other.prerelease.size(); ++i) {
        if (auto c = compare_identifier(prerelease[i], other.prerelease[i]); c != 0) return c;
    }
    // All shared identifiers are equal, so the longer list wins: rc.1 is below rc.1.1.
    return prerelease.size() <=> other.prerelease.size();
}

std::optional<SemVer> parse_semver(std::string_view text) {
    if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
    // The build part must go first, since it may contain hyphens: in "1.0.0+a-b" the hyphen starts
    // no pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto part : split(text.substr(plus + 1), '.')) {
            if (!is_identifier(part)) return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    std::string_view pre;
    // Only the first hyphen separates; later ones belong to the pre-release, so "1.2.3-x-y" has
    // the single identifier "x-y".
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        pre = text.substr(dash + 1);
        // "1.0.0-" is refused here because an empty pre means "no pre-release" further down.
        if (pre.empty()) return std::nullopt;
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    SemVer version;
    auto major = parse_number(core[0]);
    auto minor = parse_number(core[1]);
    auto patch = parse_number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major, version.minor = *minor, version.patch = *patch;
    if (!pre.empty()) {
        for (auto part : split(pre, '.')) {
            // "rc.01" is refused, but "rc.0" and "rc.0a" pass: the zero rule applies to purely
            // numeric identifiers longer than one digit.
            if (!is_identifier(part) || (is_numeric(part) && part.size() > 1 && part[0] == '0')) return std::nullopt;
            version.prerelease.emplace_back(part);
        }
    }
    return version;
}

}  // namespace kestrova
