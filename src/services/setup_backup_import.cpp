/*
 * Restores a backup archive by unpacking it into a temporary folder and copying the items its
 * metadata lists over a game installation. run_import drives the order: check the paths, find the
 * root, prove it writable, extract, read the metadata, then copy item by item. Listed paths that
 * cannot be restored are collected as skipped, while a failing step ends the run early and
 * setup_manager_import turns its error into the JSON answer. Items copied before such a failure
 * stay in the installation, as nothing here rolls them back.
 */
#include "services/setup_backup_import.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/file_helpers.hpp"
#include "core/file_read.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "services/setup_backup_format.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWriteTestContent = "kestrova-setup-test";

// Never returns an empty list, so callers may use front() freely: text without a slash comes back
// as one part, and two slashes in a row give an empty part between them.
std::vector<std::string> split_slash_path(std::string_view relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto slash = relative.find('/', start);
        // For "Interface/AddOns" the first slash is at 9, giving "Interface" and a new start of
        // 10; the next search finds none, and a length of npos takes the rest, "AddOns".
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
        // mkdtemp replaces the XXXXXX inside the buffer, so pattern must be writable and holds the
        // real folder name afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) return fail(command_error_from_errno(errno));
        return TemporaryFolder(fs::path(pattern));
    }
    // Empties the source's path, so the destructor of the moved-from object does not delete the
    // folder its new owner still uses.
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

// Creates and removes a small probe file, so that a root that cannot be written to is reported
// before anything is extracted or copied.
Result<void> write_test(const fs::path& root, std::uint64_t millis) {
    const auto probe = root / (".__kestrova_setup_test_" + std::to_string(millis) + ".tmp");
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(command_error_from_errno(errno));
    const auto written = ::write(fd, kWriteTestContent.data(), kWriteTestContent.size());
    // Saved at once, because the close and unlink calls below may overwrite errno.
    const int write_errno = errno;
    ::close(fd);
    // A short write counts as failure too. It returns a count, say 10 of the 19 bytes, and sets no
    // errno, so EIO is reported in its place.
    if (written != static_cast<ssize_t>(kWriteTestContent.size())) {
        ::unlink(probe.c_str());
        return fail(command_error_from_errno(written < 0 ? write_errno : EIO));
    }
    ::unlink(probe.c_str());
    return {};
}

Result<json> read_metadata(const fs::path& folder) {
    const auto entry = folder / std::string(kSetupMetadataEntry);
    std::error_code ec;
    // Tests the entry itself, so a link under this name is answered as not found, just like a
    // missing entry.
    if (!fs::is_regular_file(fs::symlink_status(entry, ec))) {
        return fail("INVALID_BACKUP", "Invalid backup: \"setup.kestrova\" file was not found.");
    }
    auto bytes = read_regular_file(entry, kUserFileReadLimit);
    // Whatever stops the read, the metadata counts as unreadable: IO_ERROR with the system's text.
    if (!bytes) return fail(command_error_io_text(command_error_from_io(bytes.error()).message));
    if (!is_valid_utf8(*bytes)) return fail(command_error_io_text("stream did not contain valid UTF-8"));
    // With exceptions turned off, a syntax error gives a discarded value, which has to be tested
    // before any other use.
    auto metadata = json::parse(*bytes, nullptr, false);
    if (metadata.is_discarded()) {
        return fail("INVALID_BACKUP", "Invalid backup: could not parse \"setup.kestrova\" metadata.");
    }
    // The order of the tests matters: each one makes the next lookup valid, and run_import later
    // reads includedPaths without checking it again.
    const bool schema_ok = metadata.is_object() && metadata.contains("schema") &&
                           metadata["schema"].is_string() &&
                           metadata["schema"].get<std::string>() == kSetupBackupSchema;
    const bool paths_ok = schema_ok && metadata.contains("includedPaths") &&
                          metadata["includedPaths"].is_array() && !metadata["includedPaths"].empty();
    if (!paths_ok) return fail("INVALID_BACKUP", "Invalid backup metadata schema.");
    return metadata;
}

// The child of `folder` to write `name` to: the exact name when something of that name is there,
// else an existing child of the same kind spelled in another case, so a restore never makes a
// "wtf" beside "WTF".
fs::path restore_child(const fs::path& folder, const std::string& name, bool is_folder) {
    auto exact = folder / name;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(exact, ec))) return exact;
    auto other_case =
        is_folder ? find_child_dir_ignore_case(folder, name) : find_child_file_ignore_case(folder, name);
    // With "WTF" on disk and "wtf" asked for, this gives the "WTF" path. With neither there, the
    // name is kept as asked and the copy creates it.
    return other_case ? *other_case : exact;
}

// Copies S over D without following links in S; files replace theirs, anything else in D stays.
Result<void> copy_tree_overwrite(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    const auto status = fs::symlink_status(source, ec);
    if (ec) return fail(command_error_from_io(ec));
    if (fs::is_symlink(status)) return {};
    if (fs::is_directory(status)) {
        fs::create_directories(destination, ec);
        if (ec) return fail(command_error_from_io(ec));
        fs::directory_iterator it(source, ec);
        if (ec) return fail(command_error_from_io(ec));
        // A failed increment turns the iterator into the end iterator, so the loop stops normally;
        // the check after the loop is what keeps a partial listing from passing as a full copy.
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) return fail(command_error_from_io(ec));
            const auto name = it->path().filename().string();
            std::error_code kind_ec;
            // The kind steers which existing entry restore_child may match, so a folder is not
            // paired with a file whose name differs only in case.
            const bool child_is_folder = fs::is_directory(it->symlink_status(kind_ec));
            KESTROVA_TRY_VOID(
                copy_tree_overwrite(it->path(), restore_child(destination, name, child_is_folder)));
        }
        if (ec) return fail(command_error_from_io(ec));
        return {};
    }
    // Needed when a single file is listed and the folders above it do not exist in the
    // installation yet.
    fs::create_directories(destination.parent_path(), ec);
    if (ec) return fail(command_error_from_io(ec));
    fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec);
    if (ec) return fail(command_error_from_io(ec));
    return {};
}

// The destination of a restorable relative path below the root, each level matched ignoring case.
fs::path restore_destination(const fs::path& root, const std::vector<std::string>& parts,
                             bool last_is_folder) {
    fs::path current = root;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Every part but the last must be a folder. For "WTF/Config.wtf" restored as a file, i = 0
        // gives 1 < 2, a folder, and i = 1 falls back to last_is_folder, a file.
        const bool is_folder = i + 1 < parts.size() || last_is_folder;
        current = restore_child(current, parts[i], is_folder);
    }
    return current;
}

Result<json> run_import(const SetupImportRequest& request, const SetupImportPorts& ports) {
    const fs::path archive = KESTROVA_TRY(validate_user_path(request.zip_path));
    const fs::path target = KESTROVA_TRY(validate_user_path(request.target_wow_dir));
    std::error_code ec;
    if (!fs::is_regular_file(archive, ec)) return fail("ENOENT", "Backup file does not exist.");
    if (ascii_lowercase(path_to_string(archive.extension())) != ".zip") {
        return fail("INVALID_PATH", "Backup file must be a .zip archive.");
    }
    if (!fs::is_directory(target, ec))
        return fail("ENOENT", "Target World of Warcraft directory does not exist.");
    const fs::path root = KESTROVA_TRY(require_wow_root(target));

    KESTROVA_TRY_VOID(write_test(root, ports.now_unix_millis()));
    const fs::path data_dir = KESTROVA_TRY(ports.data_dir());
    // Must stay in scope until the copying is done, since its destructor deletes the extracted
    // files; this also covers each early return below.
    const auto temporary = KESTROVA_TRY(TemporaryFolder::create(data_dir, ports.now_unix_millis()));

    KESTROVA_TRY_VOID(ports.extract(archive, temporary.path()));
    const json metadata = KESTROVA_TRY(read_metadata(temporary.path()));

    json restored = json::array();
    json skipped = json::array();
    for (const auto& element : metadata["includedPaths"]) {
        // Elements that are not strings appear in neither result list.
        if (!element.is_string()) continue;
        const auto text = element.get<std::string>();
        if (trim_unicode_whitespace(text).empty() || !is_restorable_backup_path(text)) {
            // Skipped items are reported as the metadata spells them, restored ones in the
            // normalized form with forward slashes.
            skipped.push_back(text);
            continue;
        }
        const auto relative = to_relative_slash_path(text);
        const auto parts = split_slash_path(relative);
        fs::path source = temporary.path();
        for (const auto& part : parts) source /= part;
        const auto source_status = fs::status(source, ec);
        // An item that is listed but was not in the archive is skipped and does not fail the
        // import.
        if (ec || !fs::exists(source_status)) {
            skipped.push_back(text);
            continue;
        }
        const fs::path destination = restore_destination(root, parts, fs::is_directory(source_status));
        if (!is_path_inside(destination, root)) {
            skipped.push_back(text);
            continue;
        }
        KESTROVA_TRY_VOID(copy_tree_overwrite(source, destination));
        restored.push_back(relative);
    }

    json answer = json::object();
    answer["success"] = true;
    answer["restoredPaths"] = std::move(restored);
    answer["skippedPaths"] = std::move(skipped);
    for (const char* key : {"backupType", "createdAt", "sourceWowDir"}) {
        // metadata is const, where operator[] on a missing key is undefined, so contains must come
        // first. Absent or non-string values are left out of the answer.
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
    // Each part is tested because run_import appends them one by one to folder paths, and
    // appending an absolute part would replace the path built so far.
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
