#include "services/addons/user_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/app_data.hpp"
#include "core/atomic_file.hpp"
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

bool stat_follow(const fs::path& path, struct stat& info) { return ::stat(path.c_str(), &info) == 0; }

bool exists_follow(const fs::path& path) {
    struct stat info {};
    return stat_follow(path, info);
}

bool same_path(const fs::path& a, const fs::path& b) { return is_same_or_below(a, b) && is_same_or_below(b, a); }

// The folder's own files and folders, reached from the guard's root by descriptor and listed
// through that descriptor: a folder swapped for a link since the check is refused, never listed.
Result<DirListing> list_guarded(const GuardedPath& guarded) {
    DirListing listing;
    auto folder = open_guarded_folder(guarded, MissingFolder::Fail);
    if (!folder) {
        // Not a folder (or not there): nothing to list.
        if (folder.error() == std::errc::no_such_file_or_directory || folder.error() == std::errc::not_a_directory) {
            return listing;
        }
        return fail(walk_error(folder.error(), guarded.path, "read"));
    }
    for (const auto& entry : KESTROVA_TRY(folder->entries())) {
        auto name = utf8_lossy(entry.name);
        if (is_reserved_entry_name(name)) continue;
        if (entry.type == S_IFDIR) listing.directories.push_back(std::move(name));
        if (entry.type == S_IFREG) listing.files.push_back(std::move(name));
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

// The guard's root held open. It was found through the path as it was then, so it must still be
// the folder its canonical path names: a link swapped in since (towards an outside folder that
// merely looks like a game) is refused.
Result<NoFollowDir> open_guard_root(const fs::path& root) {
    auto top = NoFollowDir::open_canonical(root);
    if (!top) return fail(walk_error(top.error(), root));
    return std::move(*top);
}

// What a copy reads: a folder held open, or a regular file open for reading.
struct CopySource {
    std::optional<NoFollowDir> folder;
    UniqueFd file;
};

// The source, reached from `base` (its guard's root, or the folder the caller named) down by
// descriptor and never through a link below it: a folder swapped for a link since the check cannot
// make the copy read from elsewhere.
Result<CopySource> open_copy_source(const fs::path& base, const fs::path& canonical, const fs::path& shown) {
    auto top = NoFollowDir::open_canonical(base);
    if (!top) return fail(walk_error(top.error(), shown, "copy"));
    const auto parts = components_below(canonical, base);
    if (!parts) return fail("INVALID_PATH", kOutsideMessage);
    auto folder = top->walk(*parts, MissingFolder::Fail);
    if (folder) return CopySource{std::move(*folder), {}};
    if (folder.error() != std::errc::not_a_directory || parts->empty()) {
        return fail(walk_error(folder.error(), shown, "copy"));
    }
    auto parent = top->walk({parts->begin(), parts->end() - 1}, MissingFolder::Fail);
    if (!parent) return fail(walk_error(parent.error(), shown, "copy"));
    auto file = parent->open_regular(parts->back());
    if (!file) return fail(walk_error(file.error(), shown, "copy"));
    return CopySource{std::nullopt, std::move(*file)};
}

// A hidden temporary name in `parent` that nothing holds yet.
std::string unused_temp_name(const NoFollowDir& parent, const std::string& leaf) {
    const auto stem = temp_sibling_name(leaf, now_unix_millis());
    for (unsigned n = 0;; ++n) {
        auto name = n == 0 ? stem : stem + "." + std::to_string(n);
        if (!parent.entry_type(name)) return name;
    }
}

Result<void> copy_source_to(const CopySource& source, const NoFollowDir& parent, const std::string& name) {
    if (source.folder) return copy_folder_to(*source.folder, parent, name);
    return copy_file_to(source.file.get(), parent, name);
}

// Replaces the existing entry `leaf` so that a copy failing part-way leaves it as it was: the copy
// is made under a hidden name first, and only once it is whole does the old entry go.
Result<void> copy_then_swap(const CopySource& source, const NoFollowDir& parent, const std::string& leaf,
                            const fs::path& shown, const Sleeper& sleep) {
    const auto fresh = unused_temp_name(parent, leaf);
    if (auto copied = copy_source_to(source, parent, fresh); !copied) {
        (void)safe_remove_entry(parent, fresh, parent.path_of(fresh), sleep);
        return copied;
    }
    // The old entry is moved aside rather than deleted, so it can come back if the swap fails.
    auto aside = unused_temp_name(parent, leaf);
    if (::renameat(parent.fd(), leaf.c_str(), parent.fd(), aside.c_str()) != 0) {
        // The safe delete tells why an entry cannot go (read-only, locked).
        if (auto removed = safe_remove_entry(parent, leaf, shown, sleep); !removed) {
            (void)safe_remove_entry(parent, fresh, parent.path_of(fresh), sleep);
            return removed;
        }
        aside.clear();
    }
    if (::renameat(parent.fd(), fresh.c_str(), parent.fd(), leaf.c_str()) != 0) {
        const int error = errno;
        if (!aside.empty()) (void)::renameat(parent.fd(), aside.c_str(), parent.fd(), leaf.c_str());
        (void)safe_remove_entry(parent, fresh, parent.path_of(fresh), sleep);
        return fail(command_error_from_errno(error));
    }
    // A failure leaves a hidden leftover that a later sweep removes.
    if (!aside.empty()) (void)safe_remove_entry(parent, aside, parent.path_of(aside), sleep);
    return {};
}

// Copies the source (`canonical` below `source_base`) onto `destination`, which lies below
// `base`: everything is read and written relative to descriptors and never through a link, so a
// link planted at (or swapped in above) either side cannot carry the copy elsewhere. An existing
// destination is replaced only once the copy is whole; a link there goes as a link.
Result<void> copy_path_below(const fs::path& shown_source, const fs::path& source_base, const fs::path& canonical,
                             const fs::path& destination, const fs::path& base, const CopySeams& seams) {
    struct stat info {};
    if (!stat_follow(canonical, info)) {
        return fail(command_error_formatted("NOT_FOUND",
                                            "Source path does not exist: " + path_to_string(shown_source)));
    }
    auto below = components_below(destination, base);
    if (!below || below->empty()) {
        return fail("INVALID_PATH", "Refusing to copy onto " + path_to_string(destination));
    }
    auto parts = std::move(*below);
    if (seams.after_check) seams.after_check();

    const auto source = KESTROVA_TRY(open_copy_source(source_base, canonical, shown_source));
    const auto top = KESTROVA_TRY(open_guard_root(base));
    const std::string leaf = parts.back();
    parts.pop_back();
    const auto parent = KESTROVA_TRY(top.descend(parts));
    const auto existing = parent.entry_type(leaf);
    if (existing && *existing != S_IFLNK) {
        // A file over a file is renamed into place by replace_file, so the old one stays until then.
        if (!source.folder && *existing == S_IFREG) return copy_file_to(source.file.get(), parent, leaf);
        return copy_then_swap(source, parent, leaf, destination, seams.sleep);
    }
    // A link there (dangling or not) is replaced like any other destination, never followed.
    KESTROVA_TRY_VOID(parent.remove_if_link(leaf));
    return copy_source_to(source, parent, leaf);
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
    return guard_built_path(fs::path(KESTROVA_TRY(validate_user_path(text))));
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

Result<GuardedPath> guard_built_path(const fs::path& path) {
    const auto app_data = KESTROVA_TRY(canonical_app_data_dir());
    if (has_parent_dir_component(path)) return fail("INVALID_PATH", kOutsideMessage);
    std::error_code ec;
    auto canonical = fs::weakly_canonical(path, ec);
    if (ec) return fail(command_error_from_io(ec));
    auto root = guard_root(path, canonical, app_data);
    if (!root) return fail("INVALID_PATH", kOutsideMessage);
    return GuardedPath{path, std::move(canonical), std::move(*root)};
}

NoFollowDir::Walked<NoFollowDir> open_guarded_folder(const GuardedPath& guarded, MissingFolder missing) {
    return NoFollowDir::open_below(guarded.root, guarded.canonical, missing);
}

NoFollowDir::Walked<UniqueFd> open_guarded_file(const GuardedPath& guarded) {
    // The root is a folder; below it the file's folder is walked and the file opened without a link.
    if (guarded.canonical == guarded.root) return std::unexpected(std::error_code(EISDIR, std::generic_category()));
    auto folder = NoFollowDir::open_below(guarded.root, guarded.canonical.parent_path(), MissingFolder::Fail);
    if (!folder) return std::unexpected(folder.error());
    return folder->open_regular(guarded.canonical.filename().native());
}

void add_guarded_owner_bits(const fs::path& root, const fs::path& canonical, OwnerBits bits, Recursive recursive) {
    if (canonical == root) {
        if (auto folder = NoFollowDir::open_canonical(root)) folder->add_own_owner_bits(bits, recursive);
        return;
    }
    // From the entry's folder, so an entry its owner cannot read or search is changed before it is entered.
    if (auto folder = NoFollowDir::open_below(root, canonical.parent_path(), MissingFolder::Fail)) {
        folder->add_owner_bits(canonical.filename().native(), bits, recursive);
    }
}

Result<std::string> read_guarded_file(const GuardedPath& guarded, std::size_t max_bytes) {
    auto file = open_guarded_file(guarded);
    if (!file) return fail(walk_error(file.error(), guarded.path, "read"));
    auto bytes = read_open_file(file->get(), max_bytes);
    if (!bytes) return fail(command_error_from_io(bytes.error()));
    return std::move(*bytes);
}

Result<std::string> read_user_text_file(std::string_view text, const ReadSeams& seams) {
    const auto guarded = KESTROVA_TRY(guard_user_path(text));
    if (seams.after_check) seams.after_check();
    return require_utf8_text(KESTROVA_TRY(read_guarded_file(guarded, kPageTextReadLimit)));
}

Result<std::string> read_user_file_base64(std::string_view text, const ReadSeams& seams) {
    const auto guarded = KESTROVA_TRY(guard_user_path(text));
    if (seams.after_check) seams.after_check();
    return encode_base64(KESTROVA_TRY(read_guarded_file(guarded, kUserFileReadLimit)));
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

Result<std::vector<std::string>> list_dir_names(std::string_view text, const ReadSeams& seams) {
    return KESTROVA_TRY(list_dir_entries(text, seams)).directories;
}

Result<DirListing> list_dir_entries(std::string_view text, const ReadSeams& seams) {
    const auto guarded = KESTROVA_TRY(guard_user_path(text));
    if (seams.after_check) seams.after_check();
    return list_guarded(guarded);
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

Result<void> copy_user_path(std::string_view source_text, std::string_view destination_text, const CopySeams& seams) {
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
    return copy_path_below(source.path, source.root, source.canonical, landing, *base, seams);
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

namespace {

// A path the caller named, links in it resolved: where a copy reads from or lands, and the existing
// folder its descriptor walk begins at.
struct ResolvedPlace {
    fs::path canonical;
    fs::path base;
};

Result<ResolvedPlace> resolve_place(const fs::path& path) {
    std::error_code ec;
    const auto named = without_trailing_separators(path);
    const auto parent = fs::weakly_canonical(named.has_parent_path() ? named.parent_path() : fs::path("."), ec);
    if (ec) return fail(command_error_from_io(ec));
    return ResolvedPlace{parent / named.filename(), nearest_existing_folder(parent)};
}

}  // namespace

Result<void> copy_path_recursive(const fs::path& source, const fs::path& destination) {
    if (source == destination || same_path(source, destination)) {
        if (!exists_follow(source)) {
            return fail(command_error_formatted("NOT_FOUND",
                                                "Source path does not exist: " + path_to_string(source)));
        }
        return {};
    }
    std::error_code ec;
    const auto from = fs::weakly_canonical(source, ec);
    if (ec) return fail(command_error_from_io(ec));
    const auto to = KESTROVA_TRY(resolve_place(destination));
    return copy_path_below(source, from.has_parent_path() ? from.parent_path() : from, from, to.canonical, to.base, {});
}

Result<void> copy_dir_recursive(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    const auto from = fs::weakly_canonical(source, ec);
    if (ec) return fail(command_error_from_io(ec));
    const auto to = KESTROVA_TRY(resolve_place(destination));
    auto below = components_below(to.canonical, to.base);
    if (!below || below->empty()) return fail("INVALID_PATH", "Refusing to copy onto " + path_to_string(destination));
    auto parts = std::move(*below);
    const std::string leaf = parts.back();
    parts.pop_back();
    const auto source_folder = KESTROVA_TRY(open_copy_source(from, from, source));
    if (!source_folder.folder) return fail(command_error_from_errno(ENOTDIR));
    const auto top = KESTROVA_TRY(open_guard_root(to.base));
    const auto parent = KESTROVA_TRY(top.descend(parts));
    return copy_folder_to(*source_folder.folder, parent, leaf);
}

}  // namespace kestrova
