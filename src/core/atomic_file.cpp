/*
 * Replaces a file's whole content through a directory handle opened on its parent folder, and
 * builds and reads the names of temporary siblings. write_file_atomic wraps
 * replace_file_atomically and turns its OS error into a command error. temp_sibling_stamp undoes
 * temp_sibling_name only as far as the millisecond stamp.
 */
#include "core/atomic_file.hpp"

#include <cerrno>
#include <charconv>

#include "core/text.hpp"
#include "core/dir_fd_walk.hpp"

namespace kestrova {
namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kClashSuffixBytes = 4;

}  // namespace

std::string temp_sibling_name(const std::filesystem::path& target, std::uint64_t millis) {
    auto name = target.filename().native();
    // A path ending in a slash has an empty filename.
    if (name.empty() || !is_valid_utf8(name)) name = "file";
    auto out = std::string(kTempSiblingPrefix) + std::to_string(millis) + "_";
    // A long target name must not push the temporary name past the file system's limit (room is
    // kept for the counter of a same-millisecond clash); cut on a UTF-8 boundary.
    const std::size_t room = kMaxNameBytes - kClashSuffixBytes - out.size();
    // With a 13-digit stamp, out holds 23 + 13 + 1 = 37 bytes, which leaves 255 - 4 - 37 = 214 for
    // the name. If the cut falls inside a character, that whole character is dropped.
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return out + name;
}

std::optional<std::uint64_t> temp_sibling_stamp(std::string_view name) {
    if (!name.starts_with(kTempSiblingPrefix)) return std::nullopt;
    name.remove_prefix(kTempSiblingPrefix.size());
    std::uint64_t stamp = 0;
    // Parsing stops at the first non-digit, so what follows the stamp is not checked. A stamp too
    // large for 64 bits gives no result.
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), stamp);
    if (ec != std::errc() || end == name.data()) return std::nullopt;
    return stamp;
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               std::optional<mode_t> mode) {
    if (auto error = replace_file_atomically(path, bytes, mode)) return fail(command_error_from_io(error));
    return {};
}

std::error_code replace_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                        std::optional<mode_t> mode) {
    const auto folder = NoFollowDir::open_base(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
    if (!folder) return folder.error();
    return folder->write_file(path.filename().native(), bytes, mode);
}

}  // namespace kestrova
