#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dir_fd_walk.hpp"
#include "core/result.hpp"
#include "services/addons/file_writer.hpp"

namespace kestrova {

// A page-supplied path that passed guard_user_path: `path` is the validated text as a path,
// `canonical` the same with every existing link resolved (what the guard checked), and `root` the
// canonical folder the command works below: the game folder holding it, the data folder, or a game
// sub-folder the user made a link (its target counts as inside the game).
struct GuardedPath {
    std::filesystem::path path;
    std::filesystem::path canonical;
    std::filesystem::path root;
};

// validate_user_path, then refuses ".." components, and accepts only a path whose canonical form
// lies in a game installation or in the data folder, or below the target of a game folder's own
// Data, Interface, Interface/AddOns or WTF when that is a link (resolved once here; below it no
// link leads out); else "INVALID_PATH". A path through a linked level that leads somewhere
// is_refused_link_target names (a system or key folder, the data folder) is refused.
Result<GuardedPath> guard_user_path(std::string_view text);

// guard_user_path, widened to files and folders the user picked in a native dialog during this
// run; answers the canonical path.
Result<std::filesystem::path> guard_picked_or_user_path(std::string_view text);

// Replaces the file at `canonical` (a path the guard admitted, links resolved) through the file
// writer. The write walks down from `root` (the guard's root of that path) and follows no link, so
// a folder swapped for a link since the guard looked cannot carry it elsewhere.
Result<void> write_guarded_file(const std::filesystem::path& root, const std::filesystem::path& canonical,
                                std::string_view bytes, const FileWriterSeams& seams = {},
                                CreateParents parents = CreateParents::Yes);

// guard_user_path for a path the program built from guarded parts (a game's WTF, the folder above
// AddOns): the same rule, without the text checks of a page's path.
Result<GuardedPath> guard_built_path(const std::filesystem::path& path);

// The folder a guarded path names, held open: reached from its guard root by descriptor and never
// through a link below the root, so a folder swapped for a link since the check cannot carry the
// act elsewhere (a link answers link_in_the_way()).
NoFollowDir::Walked<NoFollowDir> open_guarded_folder(const GuardedPath& guarded, MissingFolder missing);
// The regular file a guarded path names, opened for reading the same way.
NoFollowDir::Walked<UniqueFd> open_guarded_file(const GuardedPath& guarded);
// Adds owner permission bits to the entry `canonical` (at or below the guard root `root`) and,
// recursively, below it, reached by descriptor; links are neither followed nor changed, failures
// are ignored.
void add_guarded_owner_bits(const std::filesystem::path& root, const std::filesystem::path& canonical,
                            OwnerBits bits, Recursive recursive);
// Its bytes, up to `max_bytes` (a longer file is refused); a link in the way is "IO_ERROR".
Result<std::string> read_guarded_file(const GuardedPath& guarded, std::size_t max_bytes);

// The guard's root for a validated path and its canonical form (see GuardedPath), or nothing when
// the path lies outside every game folder and the data folder.
std::optional<std::filesystem::path> guard_root(const std::filesystem::path& validated,
                                                const std::filesystem::path& canonical,
                                                const std::filesystem::path& app_data);

// The write test's files in AddOns begin with this.
inline constexpr std::string_view kWriteTestPrefix = ".__kestrova_writetest_";

// Trash siblings, write-test files and the three reserved folders.
bool is_reserved_entry_name(std::string_view name);

struct DirListing {
    std::vector<std::string> files;
    std::vector<std::string> directories;
};

// The whole file (links followed) as UTF-8 text; invalid UTF-8 is an "IO_ERROR". Only a regular
// file up to kPageTextReadLimit is read ("IO_ERROR" "Not a regular file" / "File too large").
Result<std::string> read_text_file(const std::filesystem::path& path);

Result<bool> user_path_exists(std::string_view text);
struct ReadSeams {
    std::function<void()> after_check;  // runs between the guard and the read
};
// The file read through a descriptor reached from its guard's root, never through a link below it.
Result<std::string> read_user_text_file(std::string_view text, const ReadSeams& seams = {});
Result<std::string> read_user_file_base64(std::string_view text, const ReadSeams& seams = {});
// The guarded file replaced whole through the file writer, from its game (or data) folder down
// without following a link; with CreateParents::No a missing folder fails the write.
Result<void> write_user_file(std::string_view text, std::string_view contents,
                             std::optional<std::string_view> encoding, std::optional<bool> overwrite,
                             CreateParents parents = CreateParents::Yes, const FileWriterSeams& seams = {});
// Folder names only, reserved names left out, sorted by bytes; empty when not a folder. The folder
// is listed through a descriptor reached from its guard's root, never through a link below it.
Result<std::vector<std::string>> list_dir_names(std::string_view text, const ReadSeams& seams = {});
Result<DirListing> list_dir_entries(std::string_view text, const ReadSeams& seams = {});
// Creates the folder and its missing parents from the game (or data) folder down, never through a link.
Result<void> create_user_dir(std::string_view text);
struct DeleteSeams {
    Sleeper sleep = real_sleeper();
    std::function<void()> after_check;  // runs between the guard and the deletion
};

// Refuses a game folder, its Data/Interface/WTF/Interface/AddOns and the data folder themselves.
// The item is moved aside and removed relative to its folder, reached from the guard's root without
// following a link: a folder swapped for a link after the check cannot carry the deletion elsewhere.
Result<void> delete_user_path(std::string_view text, const DeleteSeams& seams = {});
struct CopySeams {
    Sleeper sleep = real_sleeper();
    std::function<void()> after_check;  // runs between the guard and the copy
};

// Reads the source and replaces the destination relative to descriptors reached from their guard
// roots, never through a link below them.
Result<void> copy_user_path(std::string_view source, std::string_view destination, const CopySeams& seams = {});
// Milliseconds with their fraction; nothing for a missing file.
Result<std::optional<double>> user_file_mtime_ms(std::string_view text);

Result<void> copy_path_recursive(const std::filesystem::path& source, const std::filesystem::path& destination);
Result<void> copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace kestrova
