#include "services/addons/user_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <memory>

#include "core/app_data.hpp"
#include "core/base64.hpp"
#include "core/dir_fd_walk.hpp"
#include "core/file_helpers.hpp"
#include "core/file_read.hpp"
#include "core/paths.hpp"
#include "core/picked_paths.hpp"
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

bool exists_follow(const fs::path& path) {
    struct stat info {};
    return stat_follow(path, info);
}

bool same_path(const fs::path& a, const fs::path& b) { return is_same_or_below(a, b) && is_same_or_below(b, a); }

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
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return fail(command_error_from_errno(errno));
            break;
        }
        const std::string_view raw = entry->d_name;
        if (raw == "." || raw == "..") continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::lstat((folder / raw).c_str(), &info) != 0) return fail(command_error_from_errno(errno));
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
        }
        entries.push_back({std::string(raw), utf8_lossy(raw), type});
    }
    return entries;
}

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

// "Bar/." and "Bar/.." name Bar or its parent only by way of a dot; commands that remove or replace
// the item they name refuse them before touching anything (removing "Bar/." would empty Bar and
// then fail on the dot).
Result<void> refuse_dot_ending(const fs::path& path) {
    const auto last = without_trailing_separators(path).filename();
    if (last == "." || last == "..") {
        return fail("INVALID_PATH", "Path must not end in \".\" or \"..\": " + path_to_string(path));
    }
    return {};
}

// The copy follows a link at its source, but reads only a regular file, so a FIFO never blocks it.
Result<UniqueFd> open_copy_source(const fs::path& source, struct stat& info) {
    UniqueFd fd(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return fail(command_error_from_errno(errno));
    if (::fstat(fd.get(), &info) != 0) return fail(command_error_from_errno(errno));
    if (!S_ISREG(info.st_mode)) return fail(command_error_from_errno(EINVAL));
    return fd;
}

Result<void> copy_file_into(const fs::path& source, const NoFollowDir& folder, const std::string& name) {
    struct stat info {};
    const auto in = KESTROVA_TRY(open_copy_source(source, info));
    return folder.replace_file(name, in.get(), info.st_mode);
}

Result<void> copy_dir_into(const fs::path& source, const NoFollowDir& parent, const std::string& name) {
    const auto folder = KESTROVA_TRY(parent.child_dir(name));
    for (const auto& entry : KESTROVA_TRY(read_entries(source))) {
        // Links inside the tree are passed over: following them could copy a folder from outside
        // the game into it, or loop for ever.
        if (entry.type == DT_DIR) {
            KESTROVA_TRY_VOID(copy_dir_into(source / entry.raw, folder, entry.raw));
        } else if (entry.type == DT_REG) {
            KESTROVA_TRY_VOID(copy_file_into(source / entry.raw, folder, entry.raw));
        }
    }
    return {};
}

// Copies `source` onto `destination`, which lies below `base`: everything below `base` is created
// and written relative to descriptors and never through a link, so a link planted at (or above)
// the destination cannot carry the copy elsewhere. An existing destination is replaced.
Result<void> copy_path_below(const fs::path& source, const fs::path& destination, const fs::path& base) {
    struct stat info {};
    if (!stat_follow(source, info)) {
        return fail(
            command_error_formatted("NOT_FOUND", "Source path does not exist: " + path_to_string(source)));
    }
    auto below = components_below(destination, base);
    if (!below || below->empty()) {
        return fail("INVALID_PATH", "Refusing to copy onto " + path_to_string(destination));
    }
    auto parts = std::move(*below);
    if (exists_follow(destination)) KESTROVA_TRY_VOID(safe_remove_path(destination));

    const auto top = KESTROVA_TRY(NoFollowDir::open(base));
    const std::string leaf = parts.back();
    parts.pop_back();
    const auto parent = KESTROVA_TRY(top.descend(parts));
    // A dangling link is replaced like any other destination, never followed.
    KESTROVA_TRY_VOID(parent.remove_if_link(leaf));
    if (!S_ISREG(info.st_mode)) return copy_dir_into(source, parent, leaf);
    return copy_file_into(source, parent, leaf);
}

// The guard's root held open. It was found through the path as it was then, so it must still be
// the folder its canonical path names: a link swapped in since (towards an outside folder that
// merely looks like a game) is refused.
Result<NoFollowDir> open_guard_root(const fs::path& root) {
    auto top = NoFollowDir::open_canonical(root);
    if (!top) return fail(walk_error(top.error(), root));
    return std::move(*top);
}

// A game sub-folder the user made a link: its canonical target, when `canonical` lies at or below
// it. A target the linked-folder rule refuses (is_refused_link_target) is not honoured.
std::optional<fs::path> linked_game_subfolder(const fs::path& validated, const fs::path& canonical) {
    const auto named = find_game_subfolder(validated);
    if (!named) return std::nullopt;
    std::error_code ec;
    auto target = fs::canonical(*named, ec);
    if (ec || !fs::is_directory(target, ec) || is_refused_link_target(target)) return std::nullopt;
    if (!is_same_or_below(canonical, target)) return std::nullopt;
    return target;
}

// A game folder, its marker folders, Interface/AddOns and the data folder are never deleted whole,
// nor the target of a linked one (the guard's root).
bool is_protected_root(const fs::path& canonical, const fs::path& checked_root, const fs::path& app_data) {
    if (same_path(canonical, app_data) || same_path(canonical, checked_root)) return true;
    const auto root = find_wow_root(canonical);
    if (!root) return false;
    if (same_path(canonical, *root)) return true;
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

Result<void> write_guarded_file(const fs::path& root, const fs::path& canonical, std::string_view bytes,
                                const FileWriterSeams& seams, CreateParents parents) {
    const auto top = KESTROVA_TRY(open_guard_root(root));
    return write_file_below(top, canonical, bytes, seams, parents);
}

std::optional<fs::path> guard_root(const fs::path& validated, const fs::path& canonical, const fs::path& app_data) {
    // Every linked level counts: an Interface linked to the home folder must not admit ~/AddOns.
    if (passes_through_refused_link(validated)) return std::nullopt;
    if (auto root = find_wow_root(canonical)) return *root;
    if (is_path_inside(canonical, app_data)) return app_data;
    return linked_game_subfolder(validated, canonical);
}

bool is_reserved_entry_name(std::string_view name) {
    if (name.starts_with(kTrashPrefix) || name.starts_with(kWriteTestPrefix)) return true;
    return std::any_of(kReservedFolders.begin(), kReservedFolders.end(),
                       [&](std::string_view reserved) { return ascii_iequals(name, reserved); });
}

Result<GuardedPath> guard_user_path(std::string_view text) {
    auto validated = fs::path(KESTROVA_TRY(validate_user_path(text)));
    const auto app_data = KESTROVA_TRY(canonical_app_data_dir());
    // ".." could climb out after the check; links are resolved so the check sees the real place.
    if (has_parent_dir_component(validated)) return fail("INVALID_PATH", kOutsideMessage);
    std::error_code ec;
    auto canonical = fs::weakly_canonical(validated, ec);
    if (ec) return fail(command_error_from_io(ec));
    auto root = guard_root(validated, canonical, app_data);
    if (!root) return fail("INVALID_PATH", kOutsideMessage);
    return GuardedPath{std::move(validated), std::move(canonical), std::move(*root)};
}

Result<fs::path> guard_picked_or_user_path(std::string_view text) {
    const fs::path validated(KESTROVA_TRY(validate_user_path(text)));
    if (!has_parent_dir_component(validated)) {
        std::error_code ec;
        auto canonical = fs::weakly_canonical(validated, ec);
        if (!ec && PickedPaths::global().covers(canonical)) return canonical;
    }
    return KESTROVA_TRY(guard_user_path(text)).canonical;
}

Result<bool> user_path_exists(std::string_view text) {
    auto validated = validate_user_path(text);
    if (!validated) return false;
    const auto app_data = KESTROVA_TRY(canonical_app_data_dir());
    const fs::path path(*validated);
    if (has_parent_dir_component(path)) return false;
    std::error_code ec;
    const auto canonical = fs::weakly_canonical(path, ec);
    if (ec || !guard_root(path, canonical, app_data)) return false;
    return exists_follow(path);
}

Result<std::string> read_text_file(const fs::path& path) {
    return read_regular_text_file(path, kPageTextReadLimit);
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
                             CreateParents parents, const FileWriterSeams& seams) {
    const auto guarded = KESTROVA_TRY(guard_user_path(text));
    if (overwrite == false && exists_follow(guarded.path)) return {};
    const auto bytes = KESTROVA_TRY(decode_contents(encoding, contents));
    // The canonical path: a link inside the tree keeps pointing at the file it names.
    return write_guarded_file(guarded.root, guarded.canonical, bytes, seams, parents);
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
    const auto top = KESTROVA_TRY(open_guard_root(guarded.root));
    const auto parts = components_below(guarded.canonical, top.path());
    if (!parts) return fail("INVALID_PATH", kOutsideMessage);
    KESTROVA_TRY_VOID(top.descend(*parts));
    return {};
}

Result<void> delete_user_path(std::string_view text, const DeleteSeams& seams) {
    const auto guarded = KESTROVA_TRY(guard_user_path(text));
    KESTROVA_TRY_VOID(refuse_dot_ending(guarded.path));
    const auto app_data = KESTROVA_TRY(canonical_app_data_dir());
    if (is_protected_root(guarded.canonical, guarded.root, app_data)) {
        return fail("INVALID_PATH", "Refusing to delete a game folder, its main sub-folders or the data folder: " +
                                        path_to_string(guarded.path));
    }
    // The entry itself goes (a link as a link), from its canonical folder: the guard's root of that
    // folder, then down by descriptor.
    const auto named = without_trailing_separators(guarded.path);
    std::error_code ec;
    const auto folder = fs::weakly_canonical(named.parent_path(), ec);
    if (ec) return fail(command_error_from_io(ec));
    const auto root = guard_root(named.parent_path(), folder, app_data);
    const auto parts = root ? components_below(folder, *root) : std::nullopt;
    if (!parts) return fail("INVALID_PATH", kOutsideMessage);
    if (seams.after_check) seams.after_check();

    const auto top = KESTROVA_TRY(open_guard_root(*root));
    auto parent = top.walk(*parts, MissingFolder::Fail);
    if (!parent) {
        // A folder on the way that is gone holds nothing to delete.
        if (parent.error() == std::errc::no_such_file_or_directory || parent.error() == std::errc::not_a_directory) {
            return {};
        }
        if (parent.error() == link_in_the_way()) {
            return fail(command_error_formatted(
                "IO_ERROR", "Refusing to delete through a symbolic link: " + path_to_string(guarded.path)));
        }
        return fail(command_error_from_io(parent.error()));
    }
    return safe_remove_entry(*parent, named.filename().native(), guarded.path, seams.sleep);
}

Result<void> copy_user_path(std::string_view source_text, std::string_view destination_text) {
    const auto source = KESTROVA_TRY(guard_user_path(source_text));
    const auto destination = KESTROVA_TRY(guard_user_path(destination_text));
    if (exists_follow(source.path) && !same_path(source.path, destination.path) &&
        (is_same_or_below(destination.canonical, source.canonical) ||
         is_same_or_below(source.canonical, destination.canonical))) {
        // Replacing the destination would delete the source, or the copy would feed on itself.
        return fail("INVALID_PATH", "Source and destination overlap.");
    }
    if (source.path == destination.path || same_path(source.path, destination.path)) {
        return copy_path_recursive(source.path, destination.path);
    }
    // The copy replaces the destination entry itself (a link there included), so it lands in the
    // canonical parent under the destination's own name, written from the game folder (or the
    // data folder) down.
    KESTROVA_TRY_VOID(refuse_dot_ending(destination.path));
    const auto app_data = KESTROVA_TRY(canonical_app_data_dir());
    const auto named = without_trailing_separators(destination.path);
    std::error_code ec;
    const auto parent = fs::weakly_canonical(named.parent_path(), ec);
    if (ec) return fail(command_error_from_io(ec));
    const auto landing = parent / named.filename();
    const auto base = guard_root(named.parent_path(), parent, app_data);
    if (!base) return fail("INVALID_PATH", kOutsideMessage);
    return copy_path_below(source.path, landing, *base);
}

Result<std::optional<double>> user_file_mtime_ms(std::string_view text) {
    const auto guarded = KESTROVA_TRY(guard_user_path(text));
    struct stat info {};
    if (!stat_follow(guarded.path, info)) {
        if (errno == ENOENT) return std::optional<double>();
        return fail(command_error_from_errno(errno));
    }
    if (info.st_mtim.tv_sec < 0) return std::optional<double>(0.0);
    return std::optional<double>(static_cast<double>(info.st_mtim.tv_sec) * 1000.0 +
                                 static_cast<double>(info.st_mtim.tv_nsec) / 1e6);
}

Result<void> copy_path_recursive(const fs::path& source, const fs::path& destination) {
    if (source == destination || same_path(source, destination)) {
        if (!exists_follow(source)) {
            return fail(command_error_formatted("NOT_FOUND",
                                                "Source path does not exist: " + path_to_string(source)));
        }
        return {};
    }
    const auto named = without_trailing_separators(destination);
    return copy_path_below(source, named, nearest_existing_folder(named.parent_path()));
}

Result<void> copy_dir_recursive(const fs::path& source, const fs::path& destination) {
    const auto named = without_trailing_separators(destination);
    const auto base = nearest_existing_folder(named.parent_path());
    auto below = components_below(named, base);
    if (!below || below->empty()) return fail("INVALID_PATH", "Refusing to copy onto " + path_to_string(named));
    auto parts = std::move(*below);
    const std::string leaf = parts.back();
    parts.pop_back();
    const auto top = KESTROVA_TRY(NoFollowDir::open(base));
    const auto parent = KESTROVA_TRY(top.descend(parts));
    return copy_dir_into(source, parent, leaf);
}

}  // namespace kestrova
