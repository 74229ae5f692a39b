/*
 * Serves file requests that name a path as text, and confines them to the game installation and
 * the application data folder. Requests other than the existence test go through guard_user_path,
 * which yields the path as given and its canonical form with links resolved. Reading, writing,
 * listing and creating work on the canonical form; deleting, copying and reading the modification
 * time use the path as given. The read and copy functions that take an fs::path make no such check
 * themselves, so it is up to their callers.
 */
#include "services/user_files.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

#include "core/app_data.hpp"
#include "core/base64.hpp"
#include "core/file_read.hpp"
#include "core/paths.hpp"
#include "core/safe_delete.hpp"
#include "core/text.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOutsideMessage = "Path is outside the WoW installation and application data directories.";
constexpr std::array<std::string_view, 3> kReservedFolders = {".kestrova-undo", ".kestrova-classic", ".kestrova-mods"};
constexpr std::array<std::string_view, 3> kMarkerNames = {"Data", "Interface", "WTF"};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool stat_follow(const fs::path& path, struct stat& info) { return ::stat(path.c_str(), &info) == 0; }

// A link whose target is gone counts as missing, and so does a path stat cannot reach for another
// reason, such as a denied folder.
bool exists_follow(const fs::path& path) {
    struct stat info {};
    return stat_follow(path, info);
}

// Links in the data folder are resolved because it is compared with canonical paths; if that
// fails, the unresolved folder is used.
Result<fs::path> canonical_app_data_dir() {
    auto folder = KESTROVA_TRY(app_data_dir());
    std::error_code ec;
    auto canonical = fs::weakly_canonical(folder, ec);
    return ec ? folder : canonical;
}

// Compares whole components, with the file system's own letter case.
bool same_or_below(const fs::path& path, const fs::path& base) {
    auto trim = [](const fs::path& p) {
        std::vector<fs::path> parts;
        for (const auto& part : p) {
            if (!part.empty() && part != ".") parts.push_back(part);
        }
        return parts;
    };
    const auto path_parts = trim(path);
    const auto base_parts = trim(base);
    // "/a/b/c" is below "/a/b", but "/a/bc" is not, since "bc" and "b" differ as whole components.
    // A base without components has everything below it, and ".." is compared as plain text.
    return path_parts.size() >= base_parts.size() &&
           std::equal(base_parts.begin(), base_parts.end(), path_parts.begin());
}

bool same_path(const fs::path& a, const fs::path& b) { return same_or_below(a, b) && same_or_below(b, a); }

struct Entry {
    std::string raw;   // the name's bytes, for building paths
    std::string name;  // lossy text, for answers and tests
    unsigned char type;  // DT_DIR, DT_REG or another DT_ value; the entry's own type
};

Result<std::vector<Entry>> read_entries(const fs::path& folder) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return fail(command_error_from_errno(errno));
    std::vector<Entry> entries;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return fail(command_error_from_errno(errno));
            break;
        }
        const std::string_view raw = entry->d_name;
        if (raw == "." || raw == "..") continue;
        unsigned char type = entry->d_type;
        // Some file systems do not report a type. lstat looks at the entry itself, so a link to a
        // folder stays a link; whatever is neither folder nor regular file is filed under DT_LNK,
        // which the callers pass over.
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::lstat((folder / raw).c_str(), &info) != 0) return fail(command_error_from_errno(errno));
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
        }
        entries.push_back({std::string(raw), utf8_lossy(raw), type});
    }
    return entries;
}

// A missing path or one that is no folder gives an empty listing, not an error. Links and special
// files appear in neither list.
Result<DirListing> list_guarded(const fs::path& folder) {
    DirListing listing;
    struct stat info {};
    if (!stat_follow(folder, info) || !S_ISDIR(info.st_mode)) return listing;
    for (auto& entry : KESTROVA_TRY(read_entries(folder))) {
        if (is_reserved_entry_name(entry.name)) continue;
        if (entry.type == DT_DIR) listing.directories.push_back(std::move(entry.name));
        if (entry.type == DT_REG) listing.files.push_back(std::move(entry.name));
    }
    // std::string compares as unsigned bytes through char_traits.
    std::sort(listing.files.begin(), listing.files.end());
    std::sort(listing.directories.begin(), listing.directories.end());
    return listing;
}

Result<void> copy_one_file(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    if (destination.has_parent_path()) {
        fs::create_directories(destination.parent_path(), ec);
        if (ec) return fail(command_error_from_io(ec));
    }
    fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec);
    if (ec) return fail(command_error_from_io(ec));
    return {};
}

// A game folder, its marker folders, Interface/AddOns and the data folder are never deleted whole.
bool is_protected_root(const fs::path& canonical, const fs::path& app_data) {
    if (same_path(canonical, app_data)) return true;
    const auto root = find_wow_root(canonical);
    // Outside a game installation only the data folder itself is protected.
    if (!root) return false;
    if (same_path(canonical, *root)) return true;
    // With the game root at /g/wow, /g/wow/data and /g/wow/interface/addons are protected whatever
    // their ASCII letter case, but /g/wow/Interface/AddOns/Foo is not.
    const auto name = canonical.filename().native();
    const auto parent = canonical.parent_path();
    if (same_path(parent, *root)) {
        return std::any_of(kMarkerNames.begin(), kMarkerNames.end(),
                           [&](std::string_view marker) { return ascii_iequals(name, marker); });
    }
    return ascii_iequals(name, "AddOns") && ascii_iequals(parent.filename().native(), "Interface") &&
           same_path(parent.parent_path(), *root);
}

}  // namespace

bool is_wow_or_app_data_path(const fs::path& path, const fs::path& app_data) {
    return find_wow_root(path).has_value() || is_path_inside(path, app_data);
}

// The two prefixes must match exactly; the folder names match in any ASCII letter case.
bool is_reserved_entry_name(std::string_view name) {
    if (name.starts_with(kTrashPrefix) || name.starts_with(kWriteTestPrefix)) return true;
    return std::any_of(kReservedFolders.begin(), kReservedFolders.end(),
                       [&](std::string_view reserved) { return ascii_iequals(name, reserved); });
}

// weakly_canonical resolves the part that exists and keeps the rest, so a file or folder still to
// be created can be checked too. Both forms are returned: the canonical one is the place that was
// checked, the other is what the user named.
Result<GuardedPath> guard_user_path(std::string_view text) {
    auto validated = fs::path(KESTROVA_TRY(validate_user_path(text)));
    const auto app_data = KESTROVA_TRY(canonical_app_data_dir());
    // ".." could climb out after the check; links are resolved so the check sees the real place.
    if (has_parent_dir_component(validated)) return fail("INVALID_PATH", kOutsideMessage);
    std::error_code ec;
    auto canonical = fs::weakly_canonical(validated, ec);
    if (ec) return fail(command_error_from_io(ec));
    if (!is_wow_or_app_data_path(canonical, app_data)) return fail("INVALID_PATH", kOutsideMessage);
    return GuardedPath{std::move(validated), std::move(canonical)};
}

// Answers false, not an error, for an invalid or outside path, so a caller cannot tell it from a
// missing one. Only failing to find the data folder is an error.
Result<bool> user_path_exists(std::string_view text) {
    auto validated = validate_user_path(text);
    if (!validated) return false;
    const auto app_data = KESTROVA_TRY(canonical_app_data_dir());
    const fs::path path(*validated);
    if (has_parent_dir_component(path)) return false;
    std::error_code ec;
    const auto canonical = fs::weakly_canonical(path, ec);
    if (ec || !is_wow_or_app_data_path(canonical, app_data)) return false;
    return exists_follow(path);
}

Result<std::string> read_text_file(const fs::path& path) {
    return read_regular_text_file(path, kUserFileReadLimit);
}

Result<std::string> read_user_text_file(std::string_view text) {
    const auto guarded = KESTROVA_TRY(guard_user_path(text));
    return read_text_file(guarded.canonical);
}

Result<std::string> read_user_file_base64(std::string_view text) {
    const auto guarded = KESTROVA_TRY(guard_user_path(text));
    auto bytes = read_regular_file(guarded.canonical, kUserFileReadLimit);
    if (!bytes) return fail(command_error_from_io(bytes.error()));
    return encode_base64(*bytes);
}

Result<void> write_user_file(std::string_view text, std::string_view contents,
                             std::optional<std::string_view> encoding, std::optional<bool> overwrite,
                             const FileWriterSeams& seams) {
    const auto guarded = KESTROVA_TRY(guard_user_path(text));
    // Only an explicit false keeps an existing file; no value means overwrite. The call then
    // succeeds without decoding the contents, so a bad encoding goes unreported here.
    if (overwrite == false && exists_follow(guarded.path)) return {};
    const auto bytes = KESTROVA_TRY(decode_contents(encoding, contents));
    // The canonical path: a link inside the tree keeps pointing at the file it names.
    return write_file_with_retries(guarded.canonical, bytes, seams);
}

Result<std::vector<std::string>> list_dir_names(std::string_view text) {
    const auto guarded = KESTROVA_TRY(guard_user_path(text));
    return KESTROVA_TRY(list_guarded(guarded.canonical)).directories;
}

Result<DirListing> list_dir_entries(std::string_view text) {
    const auto guarded = KESTROVA_TRY(guard_user_path(text));
    return list_guarded(guarded.canonical);
}

Result<void> create_user_dir(std::string_view text) {
    const auto guarded = KESTROVA_TRY(guard_user_path(text));
    std::error_code ec;
    fs::create_directories(guarded.canonical, ec);
    if (ec) return fail(command_error_from_io(ec));
    return {};
}

Result<void> delete_user_path(std::string_view text) {
    const auto guarded = KESTROVA_TRY(guard_user_path(text));
    const auto app_data = KESTROVA_TRY(canonical_app_data_dir());
    // The canonical form is tested, so a link that leads to a protected folder is refused as well.
    if (is_protected_root(guarded.canonical, app_data)) {
        return fail("INVALID_PATH", "Refusing to delete a game folder, its main sub-folders or the data folder: " +
                                        path_to_string(guarded.path));
    }
    return safe_remove_path(guarded.path);
}

Result<void> copy_user_path(std::string_view source_text, std::string_view destination_text) {
    const auto source = KESTROVA_TRY(guard_user_path(source_text));
    const auto destination = KESTROVA_TRY(guard_user_path(destination_text));
    // A missing source skips this test, so copy_path_recursive reports it as not found. The same
    // path given twice passes as well and ends there as a no-op; two spellings that meet in one
    // place only through a link are refused, since their canonical forms coincide.
    if (exists_follow(source.path) && !same_path(source.path, destination.path) &&
        (same_or_below(destination.canonical, source.canonical) ||
         same_or_below(source.canonical, destination.canonical))) {
        // Replacing the destination would delete the source, or the copy would feed on itself.
        return fail("INVALID_PATH", "Source and destination overlap.");
    }
    return copy_path_recursive(source.path, destination.path);
}

Result<std::optional<double>> user_file_mtime_ms(std::string_view text) {
    const auto guarded = KESTROVA_TRY(guard_user_path(text));
    struct stat info {};
    if (!stat_follow(guarded.path, info)) {
        // Only a missing file gives no value; other failures, such as a denied folder, are errors.
        if (errno == ENOENT) return std::optional<double>();
        return fail(command_error_from_errno(errno));
    }
    // Times before 1970 become 0. Otherwise 1700000000 s and 500000000 ns give 1700000000000 + 500
    // = 1700000000500 ms.
    if (info.st_mtim.tv_sec < 0) return std::optional<double>(0.0);
    return std::optional<double>(static_cast<double>(info.st_mtim.tv_sec) * 1000.0 +
                                 static_cast<double>(info.st_mtim.tv_nsec) / 1e6);
}

Result<void> copy_path_recursive(const fs::path& source, const fs::path& destination) {
    struct stat info {};
    // The source is tested first, so a missing one leaves the destination untouched. A source that
    // is itself a link is followed.
    if (!stat_follow(source, info)) {
        return fail(command_error_formatted("NOT_FOUND", "Source path does not exist: " + path_to_string(source)));
    }
    // Must come before the removal below, which would otherwise delete the source.
    if (source == destination || same_path(source, destination)) return {};
    // The destination is replaced, not merged: files that only the old one held are gone. A copy
    // that fails afterwards does not bring it back.
    if (exists_follow(destination)) KESTROVA_TRY_VOID(safe_remove_path(destination));
    if (!S_ISREG(info.st_mode)) return copy_dir_recursive(source, destination);
    return copy_one_file(source, destination);
}

// Merges into a folder that already exists and stops at the first error, keeping what was copied
// so far.
Result<void> copy_dir_recursive(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) return fail(command_error_from_io(ec));
    for (const auto& entry : KESTROVA_TRY(read_entries(source))) {
        // The raw bytes are used, because the lossy text of a name that is not valid UTF-8 would
        // name another file.
        const auto from = source / entry.raw;
        const auto to = destination / entry.raw;
        // Links inside the tree are passed over: following them could copy a folder from outside
        // the game into it, or loop for ever.
        if (entry.type == DT_DIR) {
            KESTROVA_TRY_VOID(copy_dir_recursive(from, to));
        } else if (entry.type == DT_REG) {
            KESTROVA_TRY_VOID(copy_one_file(from, to));
        }
    }
    return {};
}

}  // namespace kestrova
