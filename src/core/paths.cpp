/*
 * Decides what path text and which folders the program accepts: whether text from the page is
 * usable, whether a folder is a game installation, and whether a link leads to a refused place.
 * The tests stack up: is_installation_root rests on the refused-place tests and the case-blind
 * child lookup, the two upward walks ask it about the folders they pass, and the link checks take
 * their levels from those walks. Nothing is cached, so an answer describes the disk at the moment
 * of the call. File system errors are taken as error codes, not exceptions. The text helpers work
 * on strings alone and never touch the disk.
 */
#include "core/paths.hpp"

#include <algorithm>
#include <array>
#include <sys/stat.h>
#include <vector>

#include "core/app_data.hpp"
#include "core/text.hpp"

namespace kestrova {
namespace {

// Read in two places: is_installation_root counts how many of these exist, and find_game_subfolder
// looks for them in a path. A name added here changes both, and "two markers" would then mean two
// out of four.
constexpr std::array<std::string_view, 3> kMarkerNames = {"Data", "Interface", "WTF"};

enum class Kind { Folder, RegularFile };

// stat follows links, so a link to a folder counts as a folder. A dangling link or an unreachable
// path is of neither kind and gives false.
bool is_kind(const std::filesystem::path& path, Kind kind) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    return kind == Kind::Folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
}

std::optional<std::filesystem::path> find_child_ignore_case_of_kind(const std::filesystem::path& folder,
                                                                    std::string_view name, Kind kind) {
    // The error code keeps a missing or unreadable folder from throwing; the search then goes
    // straight to the plain join at the end.
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (!ec) {
        for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const auto entry_name = utf8_lossy(it->path().filename().native());
            // The kind is tested last, so stat runs just for entries whose name matches. An entry
            // of the wrong kind does not end the search: with a file "data" and a folder "Data", a
            // search for a folder passes over the file.
            if (entry_name.size() == name.size() && ascii_iequals(entry_name, name) && is_kind(it->path(), kind)) {
                return it->path();
            }
        }
    }
    // A folder may permit access to its children without permitting a listing; the exact spelling
    // is still found there.
    auto joined = folder / std::string(name);
    if (is_kind(joined, kind)) return joined;
    return std::nullopt;
}

// Top-level folders of the system; none of them is ever a game folder.
constexpr std::array<std::string_view, 22> kSystemFolders = {
    "/bin", "/boot", "/dev",  "/etc", "/home", "/lib",  "/lib32", "/lib64", "/libx32", "/media", "/mnt",
    "/opt", "/proc", "/root", "/run", "/sbin", "/snap", "/srv",   "/sys",   "/tmp",    "/usr",   "/var"};

// System folders that hold nothing of a player's, refused with everything below them. Other disks
// (/mnt, /media, /run/media) and homes under /var or /root hold games and shared AddOns folders.
constexpr std::array<std::string_view, 6> kSystemTrees = {"/usr", "/etc", "/proc", "/sys", "/dev", "/boot"};

// The user's keys, secret stores and desktop settings, and ~/.local/bin (on the user's PATH): no
// game folder or link of one may lead into them. The rest of ~/.local/share holds games.
constexpr std::array<std::string_view, 11> kPrivateHomeFolders = {
    ".ssh",     ".gnupg", ".pki",  ".config", ".local/bin", ".local/share/keyrings", ".password-store",
    ".mozilla", ".aws",   ".kube", ".docker"};

// HOME and the account's home folder, each as named and resolved.
std::vector<std::filesystem::path> home_folders() {
    // Up to four entries, often with duplicates. That does no harm, since callers ask whether some
    // entry matches. weakly_canonical accepts a path whose end does not exist, so a missing home
    // can still add its resolved form.
    std::vector<std::filesystem::path> homes;
    for (const auto& home : {home_folder(), account_home_folder()}) {
        if (!home) continue;
        homes.push_back(*home);
        std::error_code ec;
        auto canonical = std::filesystem::weakly_canonical(*home, ec);
        if (!ec) homes.push_back(std::move(canonical));
    }
    return homes;
}

// Compares path components and resolves nothing in `folder`: a link that leads into ~/.ssh is
// recognised when the caller passes its resolved target.
bool is_in_private_home_folder(const std::filesystem::path& folder) {
    for (const auto& home : home_folders()) {
        for (const auto name : kPrivateHomeFolders) {
            if (is_same_or_below(folder, home / name)) return true;
        }
    }
    return false;
}

// Shared by is_installation_root and is_refused_link_target. The data folder is not part of it;
// the link test adds that itself.
bool is_refused_place(const std::filesystem::path& folder) {
    return is_home_or_system_folder(folder) || is_in_private_home_folder(folder);
}

// Tests the data folder as named and as resolved, because a canonical `folder` would not match a
// data folder reached through a link. With no known location the answer is false.
bool is_in_data_folder(const std::filesystem::path& folder) {
    const auto data = app_data_dir_location();
    if (!data) return false;
    if (is_same_or_below(folder, *data)) return true;
    std::error_code ec;
    const auto canonical = std::filesystem::weakly_canonical(*data, ec);
    return !ec && is_same_or_below(folder, canonical);
}

// lstat describes the entry itself, where is_kind would describe what the link leads to.
bool is_link_entry(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The game's own folders that `path` names or passes through, from the game folder down: the game
// folder, then Data, Interface or WTF, then Interface/AddOns. Empty outside every game.
std::vector<std::filesystem::path> game_folder_levels(const std::filesystem::path& path) {
    // With a game in /g, /g/Interface/AddOns/X gives /g, /g/Interface and /g/Interface/AddOns;
    // /g/WTF/x gives /g and /g/WTF; /g/Other gives just /g, through find_wow_root.
    const auto sub = find_game_subfolder(path);
    if (!sub) {
        if (auto root = find_wow_root(path)) return {*root};
        return {};
    }
    const auto parent = sub->parent_path();
    // find_game_subfolder does not say which of its cases matched, so the names are looked at
    // again to tell the three-level answer from the two-level one.
    const bool addons = ascii_iequals(sub->filename().native(), "AddOns") &&
                        ascii_iequals(parent.filename().native(), "Interface") &&
                        is_installation_root(parent.parent_path());
    if (addons) return {parent.parent_path(), parent, *sub};
    return {parent, *sub};
}

// Keeps the first slash of a run: "a///b" becomes "a/b". A run at the start shrinks to one as
// well, which is why normalize_path_text takes a leading pair off before calling this.
void collapse_double_slashes(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    text = std::move(out);
}

}  // namespace

Result<std::string> validate_user_path(std::string_view text) {
    // Trimming comes before the quotes, or a space outside them would hide them. Blanks inside the
    // quotes are left for normalize_path_text to trim.
    auto trimmed = trim_unicode_whitespace(text);
    while (!trimmed.empty() && trimmed.front() == '"') trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == '"') trimmed.remove_suffix(1);
    if (trimmed.empty() || trimmed.find('\0') != std::string_view::npos) {
        return fail("INVALID_PATH", "Path is required.");
    }
    const auto lower = ascii_lowercase(trimmed);
    if (lower.starts_with("http://") || lower.starts_with("https://") || lower.starts_with("file:")) {
        return fail("INVALID_PATH", "URL paths are not allowed.");
    }
    // Outer quotes are gone by now, so a quote found here sits inside the text.
    if (trimmed.find_first_of("\n\r\"<>^|") != std::string_view::npos) {
        return fail("INVALID_PATH", "Path contains invalid characters.");
    }
    // The absolute test sees the normalised text, so "\games" passes as "/games". "C:Games"
    // becomes "C:/Games" and is refused, as it does not start with a slash.
    auto normalised = normalize_path_text(fix_drive_letter(trimmed));
    if (!is_absolute_path_text(normalised)) return fail("INVALID_PATH", "Path must be an absolute path.");
    return normalised;
}

std::string fix_drive_letter(std::string_view text) {
    if (text.size() < 2 || !is_ascii_letter(text[0]) || text[1] != ':') return std::string(text);
    if (text.size() == 2) return std::string(text) + "/";
    if (text[2] == '/' || text[2] == '\\') return std::string(text);
    return std::string(text.substr(0, 2)) + "/" + std::string(text.substr(2));
}

std::string normalize_path_text(std::string_view text) {
    std::string out(trim_unicode_whitespace(text));
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    // Checked after backslashes were turned, so a pair of either kind counts. "//srv//share" is
    // cut to "srv//share", collapsed to "srv/share" and given its pair back: "//srv/share".
    if (out.starts_with("//")) {
        std::string rest = out.substr(2);
        collapse_double_slashes(rest);
        return "//" + rest;
    }
    collapse_double_slashes(out);
    return out;
}

bool is_absolute_path_text(std::string_view text) {
    // Drive paths ("C:/Games") would resolve against the working folder here, so they do not count.
    if (text.size() >= 2 && (text[0] == '/' || text[0] == '\\') && (text[1] == '/' || text[1] == '\\')) return true;
    return text.starts_with('/');
}

std::optional<std::filesystem::path> find_child_dir_ignore_case(const std::filesystem::path& folder,
                                                                std::string_view name) {
    return find_child_ignore_case_of_kind(folder, name, Kind::Folder);
}

std::optional<std::filesystem::path> find_child_file_ignore_case(const std::filesystem::path& folder,
                                                                 std::string_view name) {
    return find_child_ignore_case_of_kind(folder, name, Kind::RegularFile);
}

// Comparing whole components keeps "/games/wow2" from counting as below "/games/wow", which a text
// prefix would allow. ".." is compared as written, not resolved.
bool is_same_or_below(const std::filesystem::path& path, const std::filesystem::path& base) {
    const auto components = [](const std::filesystem::path& p) {
        std::vector<std::filesystem::path> parts;
        for (const auto& part : p) {
            // A trailing slash yields an empty last part; dropping it makes "/a/b/" equal to
            // "/a/b".
            if (!part.empty() && part != ".") parts.push_back(part);
        }
        return parts;
    };
    const auto path_parts = components(path);
    const auto base_parts = components(base);
    // The size test must come first: std::equal reads as many parts of the path as the base has.
    return path_parts.size() >= base_parts.size() &&
           std::equal(base_parts.begin(), base_parts.end(), path_parts.begin());
}

bool is_home_or_system_folder(const std::filesystem::path& folder) {
    // True for "/" and for an empty path.
    if (!folder.has_relative_path()) return true;
    // An exact match, so /mnt itself is refused while /mnt/games is not. The trees below are the
    // ones refused with their contents.
    const auto text = without_trailing_separators(folder).native();
    if (std::find(kSystemFolders.begin(), kSystemFolders.end(), text) != kSystemFolders.end()) return true;
    for (const auto tree : kSystemTrees) {
        if (is_same_or_below(folder, tree)) return true;
    }
    // The arguments are turned round on purpose: the question is whether the home lies in
    // `folder`. With the home /home/u, both /home/u and /home are refused, and /home/u/Games
    // passes.
    for (const auto& home : home_folders()) {
        if (is_same_or_below(home, folder)) return true;
    }
    return false;
}

bool is_refused_link_target(const std::filesystem::path& target) {
    return is_refused_place(target) || is_in_data_folder(target);
}

std::optional<std::filesystem::path> honoured_link_target(const std::filesystem::path& link) {
    std::error_code ec;
    // canonical needs an existing target, so a dangling link ends here. The tested path is the one
    // returned; a caller that resolved the link again could get a different place.
    auto target = std::filesystem::canonical(link, ec);
    if (ec || !is_kind(target, Kind::Folder) || is_refused_link_target(target)) return std::nullopt;
    return target;
}

bool passes_through_refused_link(const std::filesystem::path& path) {
    for (const auto& level : game_folder_levels(path)) {
        // An ordinary folder is passed over, but the loop goes on, since /g may be a real folder
        // while /g/Interface is a link.
        if (!is_link_entry(level)) continue;
        std::error_code ec;
        auto target = std::filesystem::canonical(level, ec);
        if (ec) target = std::filesystem::weakly_canonical(level, ec);
        if (ec || is_refused_link_target(target)) return true;
    }
    return false;
}

bool holds_windows_executable(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const auto name = it->path().filename().native();
        // The length test means a file named just ".exe" does not count, while "Wow.exe" does.
        if (name.size() > 4 && ascii_iequals(std::string_view(name).substr(name.size() - 4), ".exe") &&
            is_kind(it->path(), Kind::RegularFile)) {
            return true;
        }
    }
    return false;
}

bool is_installation_root(const std::filesystem::path& folder) {
    if (is_refused_place(folder)) return false;
    // A game folder may be a link; where it leads must pass the same test.
    std::error_code ec;
    const auto canonical = std::filesystem::weakly_canonical(folder, ec);
    // Skips a second round of the same tests when resolving changed nothing.
    if (!ec && canonical != folder && is_refused_place(canonical)) return false;
    // A marker counts once even when "Data" and "data" both exist, as the lookup stops at its
    // first match.
    const auto markers = std::count_if(kMarkerNames.begin(), kMarkerNames.end(), [&](std::string_view marker) {
        return find_child_dir_ignore_case(folder, marker).has_value();
    });
    return markers >= 2 || (markers == 1 && holds_windows_executable(folder));
}

std::optional<std::filesystem::path> find_wow_root(const std::filesystem::path& path) {
    auto current = path;
    // A file is never a root, so the walk starts at its folder. A path that does not exist is
    // walked up just the same: for a missing /g/Interface/AddOns/New the answer is still /g.
    if (is_kind(current, Kind::RegularFile)) {
        if (!current.has_parent_path()) return std::nullopt;
        current = current.parent_path();
    }
    while (!current.empty()) {
        if (is_installation_root(current)) return current;
        if (!current.has_parent_path()) break;
        auto parent = current.parent_path();
        // The parent of "/" is "/" again; without this test the loop would not end.
        if (parent == current) break;
        current = std::move(parent);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> find_game_subfolder(const std::filesystem::path& path) {
    const auto named = [](const std::filesystem::path& folder, std::string_view name) {
        return ascii_iequals(folder.filename().native(), name);
    };
    // From the path upwards, so Interface/AddOns is met before Interface.
    for (auto current = without_trailing_separators(path); current.has_relative_path();
         current = current.parent_path()) {
        const auto parent = current.parent_path();
        if (named(current, "AddOns") && named(parent, "Interface") && parent.has_relative_path() &&
            is_installation_root(parent.parent_path())) {
            return current;
        }
        const bool marker = std::any_of(kMarkerNames.begin(), kMarkerNames.end(),
                                        [&](std::string_view name) { return named(current, name); });
        // The name alone is not enough. For /g/WTF/Data/x, "Data" is met first, but /g/WTF is
        // normally no installation, so the walk goes on and answers /g/WTF.
        if (marker && is_installation_root(parent)) return current;
    }
    return std::nullopt;
}

Result<std::filesystem::path> require_wow_root(const std::filesystem::path& path) {
    if (auto root = find_wow_root(path)) return *root;
    return fail("INVALID_PATH", "Path is not inside a World of Warcraft installation.");
}

// Lower-cases ASCII letters only, and "/" becomes empty text. is_path_inside copes with that: for
// the base "/", the first character of "/a" is the slash it looks for.
std::string normalize_for_compare(const std::filesystem::path& path) {
    auto text = normalize_path_text(path_to_string(path));
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    while (!text.empty() && text.back() == '/') text.pop_back();
    return ascii_lowercase(text);
}

bool has_parent_dir_component(const std::filesystem::path& path) {
    for (const auto& component : path) {
        if (component == "..") return true;
    }
    return false;
}

bool is_path_inside(const std::filesystem::path& path, const std::filesystem::path& base) {
    // Text comparison does not resolve "..": "/g/../x" begins with "/g/" yet lies outside /g.
    if (has_parent_dir_component(path) || has_parent_dir_component(base)) return false;
    const auto path_form = normalize_for_compare(path);
    const auto base_form = normalize_for_compare(base);
    if (path_form == base_form) return true;
    // The slash after the base keeps "/g/addons2" out of "/g/addons"; the size test makes that
    // index valid.
    return path_form.size() > base_form.size() && path_form.starts_with(base_form) &&
           path_form[base_form.size()] == '/';
}

bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('\0') == std::string_view::npos;
}

std::string to_relative_slash_path(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    // Trims the ends alone: "//Interface/AddOns/" gives "Interface/AddOns", while a double slash
    // in the middle stays. Text of nothing but slashes gives "".
    const auto begin = out.find_first_not_of('/');
    if (begin == std::string::npos) return {};
    const auto end = out.find_last_not_of('/');
    return out.substr(begin, end - begin + 1);
}

std::filesystem::path without_trailing_separators(const std::filesystem::path& path) {
    auto text = path.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Made for showing and comparing: once a byte has been replaced, the text no longer names the file
// on disk.
std::string path_to_string(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace kestrova
