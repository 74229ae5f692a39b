/*
 * Checks URLs and paths before they reach the DesktopPort, and gives failures of its open and
 * reveal calls an error code per action. Opening and revealing a path share one route:
 * validate_user_path, an existence test that follows links, then the port call. Revealing may
 * first make an empty file in the data folder, and it hands the port a canonical path. The dialog
 * runs the other way: the path comes from the port and is remembered in PickedPaths before it goes
 * back to the caller.
 */
#include "services/desktop/opener.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "core/app_data.hpp"
#include "core/dir_fd_walk.hpp"
#include "core/paths.hpp"
#include "core/picked_paths.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"

namespace kestrova {
namespace {

// A dangling link counts as missing, because stat looks at the target. Other stat failures, such
// as a parent folder without search permission, read as missing too.
bool exists_following_links(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

Unexpected not_found() {
    return fail("NOT_FOUND", "Path does not exist.");
}

// An empty file in place of a missing one, so the file manager has something to select (the
// developer log before its first line). Only inside the data folder, made from there down without
// following a link: a page asking to reveal any other missing path must not create it.
void create_empty_file_in_data_folder(const std::filesystem::path& path) {
    if (!path.has_filename()) return;
    const auto root = canonical_app_data_dir();
    if (!root) return;
    std::error_code ec;
    // Links in the parent are resolved before components_below compares it with the root, so a
    // link that leads out of the data folder cannot pass as a folder inside it.
    const auto folder = std::filesystem::weakly_canonical(path.parent_path(), ec);
    if (ec) return;
    auto parts = components_below(folder, *root);
    if (!parts) return;
    const auto top = NoFollowDir::open_canonical(*root);
    if (!top) return;
    const auto parent = top->descend(*parts);
    if (!parent) return;
    // O_EXCL|O_NOFOLLOW: a dangling link is not followed to create its target.
    const UniqueFd created(::openat(parent->fd(), path.filename().c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
}

Result<std::string> canonical_path(const std::string& path) {
    // With a null buffer realpath allocates the result by malloc, so it has to be released by
    // free.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return fail(command_error_formatted("REVEAL_FAILED", os_error_text(errno)));
    return std::string(resolved.get());
}

}  // namespace

Result<void> open_external_url(DesktopPort& desktop, std::string_view url) {
    const auto trimmed = trim_unicode_whitespace(url);
    const auto lower = ascii_lowercase(trimmed);
    // Trimming comes first, so a line break at the end is dropped while one inside the text is
    // refused. The scheme is compared in lower case, but the port gets the text with its case
    // kept.
    if (trimmed.empty() || trimmed.find_first_of("\r\n") != std::string_view::npos ||
        !(lower.starts_with("http://") || lower.starts_with("https://"))) {
        return fail("INVALID_URL", "Only http and https URLs are allowed.");
    }
    auto opened = desktop.open(trimmed);
    if (!opened) return fail(command_error_formatted("OPEN_URL_FAILED", opened.error().message));
    return {};
}

Result<void> open_user_path(DesktopPort& desktop, std::string_view path) {
    const auto normalised = KESTROVA_TRY(validate_user_path(path));
    if (!exists_following_links(normalised)) return not_found();
    auto opened = desktop.open(normalised);
    if (!opened) return fail(command_error_formatted("OPEN_PATH_FAILED", opened.error().message));
    return {};
}

Result<void> show_item_in_folder(DesktopPort& desktop, std::string_view file_path) {
    const auto normalised = KESTROVA_TRY(validate_user_path(file_path));
    if (!exists_following_links(normalised)) create_empty_file_in_data_folder(normalised);
    // Creation reports nothing, so this second test decides: a file made above passes, a refused
    // or failed attempt ends as NOT_FOUND.
    if (!exists_following_links(normalised)) return not_found();
    const auto canonical = KESTROVA_TRY(canonical_path(normalised));
    auto revealed = desktop.reveal(canonical);
    if (!revealed) return fail(command_error_formatted("REVEAL_FAILED", revealed.error().message));
    return {};
}

Result<json> show_open_dialog(DesktopPort& desktop, const OpenDialogRequest& request) {
    const auto picked = KESTROVA_TRY(desktop.pick(request));
    json answer = json::array();
    if (picked) {
        PickedPaths::global().remember(*picked);
        answer.push_back(path_to_string(*picked));
    }
    return answer;
}

}  // namespace kestrova
