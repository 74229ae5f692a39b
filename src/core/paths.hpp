#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kestrova {

// The single gate for path text from the page: trims, strips quotes, refuses empty text, URLs,
// forbidden characters and relative paths ("INVALID_PATH"), and answers the normalised text.
Result<std::string> validate_user_path(std::string_view text);

// "C:" -> "C:/", "C:Games" -> "C:/Games"; anything else unchanged.
std::string fix_drive_letter(std::string_view text);

// Unicode-trimmed, "\" read as "/", slash runs collapsed (a leading "//" pair is kept).
std::string normalize_path_text(std::string_view text);

// True for "/x" and "//x". A drive path ("C:/x") is not absolute on Linux.
bool is_absolute_path_text(std::string_view text);

// The child of `folder` named `name` ignoring ASCII case, of the wanted kind (links followed),
// spelled as on disk; falls back to the plain join when that is of the wanted kind.
std::optional<std::filesystem::path> find_child_dir_ignore_case(const std::filesystem::path& folder,
                                                                std::string_view name);
std::optional<std::filesystem::path> find_child_file_ignore_case(const std::filesystem::path& folder,
                                                                 std::string_view name);

// A game installation's root folder: at least two of the child folders Data, Interface and WTF
// (any letter case), or one of them beside a ".exe" file. A classic client often keeps Interface,
// WTF and the executable while Data sits a level up. Never "/", a system folder, the home folder or
// a folder above it (a home folder often has "data" and "wtf" children), nor a folder in ~/.ssh,
// ~/.gnupg, ~/.pki or ~/.config; a game folder that is a link is judged by its target as well.
bool is_installation_root(const std::filesystem::path& folder);

// "/", the home folder (as given and as resolved) or a folder above it, a top-level system folder
// such as /tmp or /mnt itself, or anything in /usr, /etc, /proc, /sys, /dev or /boot.
bool is_home_or_system_folder(const std::filesystem::path& folder);

// Where a link the user made in a game (the game folder, its Data, Interface, Interface/AddOns or
// WTF) may not lead: is_home_or_system_folder, or at or below ~/.ssh, ~/.gnupg, ~/.pki, ~/.config
// or the data folder. A shared folder elsewhere, a Wine prefix or another disk is fine. `target` is
// canonical.
bool is_refused_link_target(const std::filesystem::path& target);

// Where the link `link` (one of a game's own folders the user made a link) leads, resolved once:
// nothing when it leads to no folder or to a place is_refused_link_target names.
std::optional<std::filesystem::path> honoured_link_target(const std::filesystem::path& link);

// True when a game folder or one of its own folders that `path` names or passes through is a link
// whose target is_refused_link_target (or cannot be resolved); every linked level counts.
bool passes_through_refused_link(const std::filesystem::path& path);

// A regular file ending in ".exe" (any case) directly in `folder`.
bool holds_windows_executable(const std::filesystem::path& folder);

// The game folder's own Data, Interface, Interface/AddOns or WTF (any letter case) that `path` names
// or lies below, spelled as in `path` and not resolved: the folders a user may make links (a shared
// AddOns folder). Interface/AddOns is preferred to Interface. Nothing when `path` passes through none.
std::optional<std::filesystem::path> find_game_subfolder(const std::filesystem::path& path);

// The nearest folder at or above `path` that is_installation_root.
std::optional<std::filesystem::path> find_wow_root(const std::filesystem::path& path);
Result<std::filesystem::path> require_wow_root(const std::filesystem::path& path);

// Whole components with the file system's own letter case ("." and empty parts do not count):
// `path` is `base` or lies below it.
bool is_same_or_below(const std::filesystem::path& path, const std::filesystem::path& base);

// Text-only containment: false when either side has a ".." component.
bool is_path_inside(const std::filesystem::path& path, const std::filesystem::path& base);
std::string normalize_for_compare(const std::filesystem::path& path);
bool has_parent_dir_component(const std::filesystem::path& path);

// False for "", ".", ".." and text holding NUL; separators are not tested.
bool is_plain_file_name(std::string_view name);

// "\" to "/", no slash at either end.
std::string to_relative_slash_path(std::string_view text);

// The path without separators at its end ("/a/b/" -> "/a/b"); "/" stays.
std::filesystem::path without_trailing_separators(const std::filesystem::path& path);

// Owned text of a path; bytes that are not UTF-8 become U+FFFD.
std::string path_to_string(const std::filesystem::path& path);

}  // namespace kestrova
