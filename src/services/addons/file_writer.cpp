/*
 * Turns the page's text into bytes and replaces whole files with them, retrying when the folder or
 * the file gets in the way. write_file_with_retries opens a base folder and hands over to
 * write_file_below, which splits the path into a Landing and loops over the attempts. The error of
 * the latest attempt decides whether to repair and go on, or to stop and answer it.
 */
#include "services/addons/file_writer.hpp"

#include <algorithm>
#include <vector>

#include "core/base64.hpp"
#include "core/dir_fd_walk.hpp"
#include "core/file_helpers.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The file's folder below the root and its name.
struct Landing {
    const NoFollowDir& root;
    std::vector<std::string> folders;
    std::string name;

    NoFollowDir::Walked<NoFollowDir> folder(MissingFolder missing) const { return root.walk(folders, missing); }

    // Walks down from the root again on each call, so an attempt sees the folders as they are now,
    // including ones just created again.
    std::error_code write(std::string_view bytes) const {
        auto dir = folder(MissingFolder::Fail);
        if (!dir) return dir.error();
        return dir->write_file(name, bytes);
    }
};

}  // namespace

Result<std::string> decode_contents(std::optional<std::string_view> encoding, std::string_view contents) {
    if (encoding && *encoding == "base64") {
        auto decoded = decode_base64_strict(trim_unicode_whitespace(contents));
        if (!decoded) return fail(command_error_io_text("Invalid base64 payload: " + decoded.error()));
        return std::move(*decoded);
    }
    return std::string(contents);
}

Result<void> write_file_below(const NoFollowDir& root, const fs::path& path, std::string_view bytes,
                              const FileWriterSeams& seams, CreateParents parents) {
    auto parts = components_below(path, root.path());
    // An empty list means the path is the root itself, which leaves no file name to write.
    if (!parts || parts->empty()) {
        return fail(command_error_formatted("INVALID_PATH", "Refusing to write onto " + path_to_string(path)));
    }
    Landing landing{root, std::move(*parts), {}};
    // For AddOns/Foo/Foo.toc below the root, name becomes Foo.toc and folders keeps AddOns and
    // Foo.
    landing.name = std::move(landing.folders.back());
    landing.folders.pop_back();

    const auto write = seams.write ? seams.write
                                   : WriteAttempt([&](const fs::path&, std::string_view data) {
                                         return landing.write(data);
                                     });
    if (parents == CreateParents::Yes) {
        if (auto made = landing.folder(MissingFolder::Create); !made) return fail(walk_error(made.error(), path));
    }
    std::error_code last;
    for (int attempt = 0; attempt < 4; ++attempt) {
        last = write(path, bytes);
        if (!last) return {};
        if (last == link_in_the_way()) return fail(write_through_link_error(path));
        // A missing folder uses up one of the four attempts. A failed re-creation is not answered
        // here: the next attempt sets the error anew.
        if (last == std::errc::no_such_file_or_directory) {
            // Without leave to create folders a missing one is final: answer it as it is.
            if (parents == CreateParents::No) break;
            (void)landing.folder(MissingFolder::Create);
            seams.sleep(milliseconds(50));
            continue;
        }
        if (!is_lock_or_permission_error(last)) return fail(command_error_from_io(last));
        if (auto dir = landing.folder(MissingFolder::Fail)) dir->make_writable(landing.name);
        seams.sleep(milliseconds(100));
        // With the 100 ms above, attempts 0 to 3 wait 250, 250, 400 and 550 ms.
        seams.sleep(milliseconds(150 * std::max(attempt, 1)));
    }
    return fail(command_error_from_io(last));
}

Result<void> write_file_with_retries(const fs::path& path, std::string_view bytes, const FileWriterSeams& seams,
                                     CreateParents parents) {
    // Folders that do not exist yet must lie below the root to be created: if only /g exists,
    // /g/a/b.txt gets the root /g and the folder a.
    const auto root = NoFollowDir::open_base(nearest_existing_folder(path.parent_path()));
    if (!root) return fail(command_error_from_io(root.error()));
    return write_file_below(*root, path, bytes, seams, parents);
}

}  // namespace kestrova
