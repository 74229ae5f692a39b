#include "services/addons/file_writer.hpp"

#include <algorithm>

#include "core/atomic_file.hpp"
#include "core/base64.hpp"
#include "core/file_helpers.hpp"
#include "core/text.hpp"

namespace kestrova {
namespace {

using std::chrono::milliseconds;

std::error_code atomic_attempt(const std::filesystem::path& path, std::string_view bytes) {
    return replace_file_atomically(path, bytes);
}

}  // namespace

Result<std::string> decode_contents(std::optional<std::string_view> encoding, std::string_view contents) {
    if (encoding && *encoding == "base64") {
        auto decoded = decode_base64_strict(trim_unicode_whitespace(contents));
        if (!decoded) return fail(command_error_io_text("Invalid base64 payload: " + decoded.error()));
        return std::move(*decoded);
    }
    return std::string(contents);
}

Result<void> write_file_with_retries(const std::filesystem::path& path, std::string_view bytes,
                                     const FileWriterSeams& seams) {
    const auto write = seams.write ? seams.write : WriteAttempt(atomic_attempt);
    const bool has_parent = path.has_parent_path();
    if (has_parent) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return fail(command_error_from_io(ec));
    }
    std::error_code last;
    for (int attempt = 0; attempt < 4; ++attempt) {
        last = write(path, bytes);
        if (!last) return {};
        if (last == std::errc::no_such_file_or_directory) {
            if (has_parent) {
                std::error_code ignored;
                std::filesystem::create_directories(path.parent_path(), ignored);
            }
            seams.sleep(milliseconds(50));
            continue;
        }
        if (!is_lock_or_permission_error(last)) return fail(command_error_from_io(last));
        make_writable(path, Recursive::No);
        seams.sleep(milliseconds(100));
        seams.sleep(milliseconds(150 * std::max(attempt, 1)));
    }
    return fail(command_error_from_io(last));
}

}  // namespace kestrova
