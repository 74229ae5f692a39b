#include "services/setup/setup_backup_import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/dir_fd_walk.hpp"
#include "core/file_helpers.hpp"
#include "core/file_read.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"
#include "services/addons/user_files.hpp"
#include "services/setup/setup_backup_format.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWriteTestContent = "kestrova-setup-test";

std::vector<std::string> split_slash_path(std::string_view relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto slash = relative.find('/', start);
        parts.emplace_back(relative.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

// A private, freshly made folder (0700) that is removed with everything in it when the import ends,
// whatever the outcome.
class TemporaryFolder {
  public:
    static Result<TemporaryFolder> create(const fs::path& parent, std::uint64_t millis) {
        std::string pattern = (parent / ("temp_setup_import_" + std::to_string(millis) + "_XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) return fail(command_error_from_errno(errno));
        return TemporaryFolder(fs::path(pattern));
    }
    TemporaryFolder(TemporaryFolder&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}
    TemporaryFolder& operator=(TemporaryFolder&&) = delete;
    ~TemporaryFolder() {
        if (!m_path.empty()) remove_tree_strict(m_path);
    }
    const fs::path& path() const { return m_path; }

  private:
    explicit TemporaryFolder(fs::path path) : m_path(std::move(path)) {}
    fs::path m_path;
};

Result<void> write_test(const NoFollowDir& root, std::uint64_t millis) {
    const auto probe = ".__kestrova_setup_test_" + std::to_string(millis) + ".tmp";
    UniqueFd file(
        ::openat(root.fd(), probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file) return fail(command_error_from_errno(errno));
    const bool written = write_all(file.get(), kWriteTestContent);
    const int write_errno = errno;
    file.reset();
    ::unlinkat(root.fd(), probe.c_str(), 0);
    if (!written) return fail(command_error_from_errno(write_errno));
    return {};
}

Result<json> read_metadata(const fs::path& folder) {
    const auto entry = folder / std::string(kSetupMetadataEntry);
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(entry, ec))) {
        return fail("INVALID_BACKUP", "Invalid backup: \"setup.kestrova\" file was not found.");
    }
    const auto text = read_regular_text_file(entry, kUserFileReadLimit);
    // Whatever stops the read, the metadata counts as unreadable: IO_ERROR with the system's text.
    if (!text) return fail(command_error_io_text(text.error().message));
    auto metadata = json::parse(*text, nullptr, false);
    if (metadata.is_discarded()) {
        return fail("INVALID_BACKUP", "Invalid backup: could not parse \"setup.kestrova\" metadata.");
    }
    const bool schema_ok = metadata.is_object() && metadata.contains("schema") &&
                           metadata["schema"].is_string() &&
                           metadata["schema"].get<std::string>() == kSetupBackupSchema;
    const bool paths_ok = schema_ok && metadata.contains("includedPaths") &&
                          metadata["includedPaths"].is_array() && !metadata["includedPaths"].empty();
    if (!paths_ok) return fail("INVALID_BACKUP", "Invalid backup metadata schema.");
    return metadata;
}

// How deep a restore is below the installation root: the game's own WTF and Interface, and
// Interface's AddOns, may be links the user made (a shared AddOns folder); nothing deeper may.
enum class Level { Root, Interface, Below };

Level child_level(Level level, const std::string& name) {
    if (level == Level::Root && ascii_iequals(name, "Interface")) return Level::Interface;
    return Level::Below;
}

bool may_be_user_link(Level level, const std::string& name) {
    if (level == Level::Root) return ascii_iequals(name, "WTF") || ascii_iequals(name, "Interface");
    return level == Level::Interface && ascii_iequals(name, "AddOns");
}

// The folder `name` in `parent`, made when missing. A link there is refused, unless it is one of
// the game's own folders the user may link: that link is resolved once and its target entered,
// provided the linked-folder rule allows where it leads.
Result<NoFollowDir> enter_folder(const NoFollowDir& parent, const std::string& name, Level level) {
    if (!may_be_user_link(level, name) || parent.entry_type(name) != S_IFLNK) return parent.child_dir(name);
    const auto link = parent.path_of(name);
    const auto target = honoured_link_target(link);
    if (!target) return fail(write_through_link_error(link));
    auto opened = NoFollowDir::open_canonical(*target);
    if (!opened) return fail(walk_error(opened.error(), *target));
    return std::move(*opened);
}

// Copies S over `name` in `parent` without following links in S, and without following any link
// in the installation other than the game's own linked folders: another one in the way is refused.
// Files replace theirs, anything else stays.
Result<void> copy_tree_overwrite(const fs::path& source, const NoFollowDir& parent, const std::string& name,
                                 Level level) {
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0) return fail(command_error_from_errno(errno));
    if (S_ISLNK(info.st_mode)) return {};
    if (S_ISDIR(info.st_mode)) {
        const auto folder = KESTROVA_TRY(enter_folder(parent, name, level));
        const auto inner = child_level(level, name);
        std::error_code ec;
        fs::directory_iterator it(source, ec);
        if (ec) return fail(command_error_from_io(ec));
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) return fail(command_error_from_io(ec));
            const auto child = it->path().filename().string();
            std::error_code kind_ec;
            const bool child_is_folder = fs::is_directory(it->symlink_status(kind_ec));
            KESTROVA_TRY_VOID(
                copy_tree_overwrite(it->path(), folder, entry_name_ignore_case(folder, child, child_is_folder ? S_IFDIR : S_IFREG), inner));
        }
        if (ec) return fail(command_error_from_io(ec));
        return {};
    }
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!in) return fail(command_error_from_errno(errno));
    return parent.replace_file(name, in.get(), info.st_mode);
}

// Restores one listed item: its folders are found (ignoring case) or made from the root down,
// through the game's own linked folders only.
Result<void> restore_item(const fs::path& source, const NoFollowDir& root,
                          const std::vector<std::string>& parts, bool is_folder) {
    auto current = KESTROVA_TRY(root.descend({}));
    auto level = Level::Root;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const auto name = entry_name_ignore_case(current, parts[i], S_IFDIR);
        current = KESTROVA_TRY(enter_folder(current, name, level));
        level = child_level(level, name);
    }
    return copy_tree_overwrite(source, current, entry_name_ignore_case(current, parts.back(), is_folder ? S_IFDIR : S_IFREG), level);
}

// The installation a restore goes into. The folder as picked is walked first, so a target inside a
// linked AddOns belongs to the game it was picked in, not to wherever the link leads; a picked link
// to a game folder is then followed. A path through a linked folder the rule refuses is no game's.
Result<fs::path> restore_root(const fs::path& target) {
    const auto not_a_game = [] {
        return fail("INVALID_PATH", "Path is not inside a World of Warcraft installation.");
    };
    if (passes_through_refused_link(target)) return not_a_game();
    std::error_code ec;
    auto root = find_wow_root(target);
    if (!root) {
        const auto canonical_target = fs::weakly_canonical(target, ec);
        if (!ec) root = find_wow_root(canonical_target);
    }
    if (!root) return not_a_game();
    // The game folder itself may be the user's link: resolved here, once.
    auto canonical_root = fs::weakly_canonical(*root, ec);
    return ec ? *root : canonical_root;
}

Result<json> run_import(const SetupImportRequest& request, const SetupImportPorts& ports) {
    const fs::path named_archive = KESTROVA_TRY(validate_user_path(request.zip_path));
    const fs::path target = KESTROVA_TRY(validate_user_path(request.target_wow_dir));
    // Read from where the guard allows, or from what the user picked; never a path swapped later.
    const fs::path archive = KESTROVA_TRY(ports.admit_archive(named_archive.native()));
    std::error_code ec;
    if (!fs::is_regular_file(archive, ec)) return fail("ENOENT", "Backup file does not exist.");
    if (ascii_lowercase(path_to_string(named_archive.extension())) != ".zip") {
        return fail("INVALID_PATH", "Backup file must be a .zip archive.");
    }
    if (!fs::is_directory(target, ec))
        return fail("ENOENT", "Target World of Warcraft directory does not exist.");
    const fs::path root = KESTROVA_TRY(restore_root(target));

    const auto root_dir = KESTROVA_TRY(NoFollowDir::open(root));
    KESTROVA_TRY_VOID(write_test(root_dir, ports.now_unix_millis()));
    const fs::path data_dir = KESTROVA_TRY(ports.data_dir());
    const auto temporary = KESTROVA_TRY(TemporaryFolder::create(data_dir, ports.now_unix_millis()));

    KESTROVA_TRY_VOID(ports.extract(archive, temporary.path()));
    const json metadata = KESTROVA_TRY(read_metadata(temporary.path()));

    json restored = json::array();
    json skipped = json::array();
    for (const auto& element : metadata["includedPaths"]) {
        if (!element.is_string()) continue;
        const auto text = element.get<std::string>();
        if (trim_unicode_whitespace(text).empty() || !is_restorable_backup_path(text)) {
            skipped.push_back(text);
            continue;
        }
        const auto relative = to_relative_slash_path(text);
        const auto parts = split_slash_path(relative);
        fs::path source = temporary.path();
        for (const auto& part : parts) source /= part;
        const auto source_status = fs::status(source, ec);
        if (ec || !fs::exists(source_status)) {
            skipped.push_back(text);
            continue;
        }
        // Every part is a plain name, so the item cannot land outside the root.
        KESTROVA_TRY_VOID(restore_item(source, root_dir, parts, fs::is_directory(source_status)));
        restored.push_back(relative);
    }

    json answer = json::object();
    answer["success"] = true;
    answer["restoredPaths"] = std::move(restored);
    answer["skippedPaths"] = std::move(skipped);
    for (const char* key : {"backupType", "createdAt", "sourceWowDir"}) {
        if (metadata.contains(key) && metadata[key].is_string()) answer[key] = metadata[key];
    }
    return answer;
}

}  // namespace

bool is_restorable_backup_path(std::string_view text) {
    const auto relative = to_relative_slash_path(text);
    if (relative.empty()) return false;
    const auto parts = split_slash_path(relative);
    if (!ascii_iequals(parts.front(), "WTF") && !ascii_iequals(parts.front(), "Interface")) return false;
    for (const auto& part : parts) {
        if (!is_plain_file_name(part)) return false;
    }
    return true;
}

json setup_manager_import(const SetupImportRequest& request, const SetupImportPorts& ports) {
    auto answer = run_import(request, ports);
    if (!answer) return setup_failure_answer(answer.error());
    return std::move(*answer);
}

}  // namespace kestrova
