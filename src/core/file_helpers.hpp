#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace kestrova {

// Wall-clock milliseconds since the Unix epoch; 0 for a clock set before 1970.
std::uint64_t now_unix_millis();

enum class Recursive { No, Yes };

// Adds the owner-write bit where it is missing. Symbolic links are neither followed nor changed;
// every failure is ignored.
void make_writable(const std::filesystem::path& path, Recursive recursive);

// stat() succeeds (links followed) and names a regular file; any failure answers false.
bool is_regular_file_following_links(const std::filesystem::path& path);

// Permission denied, would block, timed out, or one of EIO, EACCES, EBUSY, ETXTBSY, EPIPE, EDOM.
bool is_lock_or_permission_error(const std::error_code& error);
bool is_lock_or_permission_errno(int err);

// Removes a tree without ever following a link; answers the first error met (empty on success).
// A missing item is success.
std::error_code remove_tree_strict(const std::filesystem::path& path);

// All bytes of a file (links followed), or the OS error. For files the system itself provides
// (/proc); files the user or an addon controls are read with read_regular_file (core/file_read.hpp).
std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

}  // namespace kestrova
