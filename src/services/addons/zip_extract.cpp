#include "services/addons/zip_extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <expected>
#include <string>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/file_helpers.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"
#include "core/zip_archive.hpp"
#include "services/addons/user_files.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSlipCode = "ZIP_SLIP";
constexpr std::string_view kSlipMessage =
    "Security Violation: Zip entry attempts path traversal outside AddOns folder.";
constexpr std::string_view kTooLargeCode = "ZIP_TOO_LARGE";
constexpr int kAttempts = 3;
constexpr std::size_t kCopyBuffer = 64 * 1024;

bool is_folder_entry(std::string_view name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// The components below the target; "" and "." change nothing. Only "/" separates: on this system a
// backslash is part of a file name.
std::vector<std::string> name_components(std::string_view name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        auto end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const auto part = name.substr(start, end - start);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

CommandError write_through_link_error(const fs::path& path) {
    return command_error_formatted("IO_ERROR",
                                   "Refusing to write through a symbolic link: " + path_to_string(path));
}

// Only a failure that a later attempt can get past (a lock, a permission, a passing I/O error) is
// worth the repair and the wait; a refused name, a damaged archive or the caps never change.
enum class Retry { No, Yes };

struct AttemptFailure {
    CommandError error;
    Retry retry = Retry::No;
};

template <typename T>
using Attempt = std::expected<T, AttemptFailure>;

// KESTROVA_TRY for Attempt results.
#define ATTEMPT_TRY(expr)                                                              \
    __extension__({                                                                    \
        auto&& attempt_try_result_ = (expr);                                           \
        if (!attempt_try_result_) return std::unexpected(std::move(attempt_try_result_).error()); \
        std::move(attempt_try_result_).value();                                        \
    })

std::unexpected<AttemptFailure> lasting(CommandError error) {
    return std::unexpected(AttemptFailure{std::move(error), Retry::No});
}

std::unexpected<AttemptFailure> os_failure(int err) {
    return std::unexpected(AttemptFailure{command_error_from_errno(err),
                                          is_lock_or_permission_errno(err) ? Retry::Yes : Retry::No});
}

// The reader maps OS errors of the archive file to their codes; of those only a denied open may pass later.
std::unexpected<AttemptFailure> reader_failure(CommandError error) {
    const auto retry = error.code == "PERMISSION_DENIED" ? Retry::Yes : Retry::No;
    return std::unexpected(AttemptFailure{std::move(error), retry});
}

template <typename T>
Attempt<T> from_reader(Result<T> result) {
    if (!result) return reader_failure(std::move(result).error());
    return std::move(result).value();
}

std::unexpected<AttemptFailure> open_failure(int dir_fd, const std::string& name, const fs::path& path, int err) {
    struct stat info {};
    if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        return lasting(write_through_link_error(path));
    }
    return os_failure(err);
}

// A file entry written to a temporary sibling, renamed over its name once every entry is written.
struct StagedFile {
    std::vector<std::string> folder;  // components below the target
    std::string leaf;
    std::string temp;
    bool placed = false;
    bool replaced_existing = false;
};

// Creates folders and files below the target through descriptors opened with O_NOFOLLOW, so a
// link planted in the target (or swapped in during the run) is never written through. It records
// what it creates, so a failed attempt can take back exactly that and leave older items alone.
class TargetWriter {
  public:
    static Attempt<TargetWriter> open(const fs::path& target) {
        UniqueFd root(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!root) return os_failure(errno);
        return TargetWriter(target, std::move(root));
    }

    // Opens (creating as needed) the folder made of the first `count` components.
    Attempt<int> folder(const std::vector<std::string>& parts, std::size_t count) {
        std::string key;
        for (std::size_t i = 0; i < count; ++i) key.append(parts[i]).push_back('/');
        if (count == 0) return m_root.get();
        if (m_cached && key == m_cached_key) return m_cached.get();

        UniqueFd current;
        fs::path path = m_target;
        for (std::size_t i = 0; i < count; ++i) {
            const int parent = current ? current.get() : m_root.get();
            path /= parts[i];
            if (::mkdirat(parent, parts[i].c_str(), 0777) == 0) {
                m_created_folders.emplace_back(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(i + 1));
            } else if (errno != EEXIST) {
                return open_failure(parent, parts[i], path, errno);
            }
            UniqueFd next(
                ::openat(parent, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next) return open_failure(parent, parts[i], path, errno);
            current = std::move(next);
        }
        m_cached = std::move(current);
        m_cached_key = std::move(key);
        return m_cached.get();
    }

    // A new temporary sibling of `leaf` for the entry's data; the entry's own name is not touched yet.
    Attempt<UniqueFd> stage_file(const std::vector<std::string>& parts, const fs::path& path) {
        const auto& leaf = parts.back();
        const int folder_fd = ATTEMPT_TRY(folder(parts, parts.size() - 1));
        struct stat info {};
        if (::fstatat(folder_fd, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(info.st_mode)) return lasting(write_through_link_error(path));
            if (S_ISDIR(info.st_mode)) return os_failure(EISDIR);
        }
        const auto stamp = now_unix_millis();
        for (int clash = 0;; ++clash) {
            auto temp = temp_sibling_name(fs::path(leaf), stamp);
            if (clash > 0) temp += "-" + std::to_string(clash);
            UniqueFd file(::openat(folder_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (file) {
                m_staged.push_back(StagedFile{{parts.begin(), parts.end() - 1}, leaf, std::move(temp)});
                return file;
            }
            if (errno != EEXIST || clash >= 99) return os_failure(errno);
        }
    }

    // Renames every staged file over its name, in archive order (a later duplicate wins).
    Attempt<void> place_staged() {
        for (auto& staged : m_staged) {
            const int folder_fd = ATTEMPT_TRY(folder(staged.folder, staged.folder.size()));
            struct stat info {};
            staged.replaced_existing = ::fstatat(folder_fd, staged.leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
            if (::renameat(folder_fd, staged.temp.c_str(), folder_fd, staged.leaf.c_str()) != 0) return os_failure(errno);
            staged.placed = true;
        }
        return {};
    }

    // Removes what this attempt created: temporary files, files that did not exist before, and
    // the folders it made (when nothing else has come into them). Best effort: failures are left.
    void take_back() {
        m_cached.reset();
        m_cached_key.clear();
        for (const auto& staged : m_staged) {
            if (staged.placed && staged.replaced_existing) continue;
            const auto folder_fd = open_existing(staged.folder);
            if (folder_fd) ::unlinkat(folder_fd.get(), (staged.placed ? staged.leaf : staged.temp).c_str(), 0);
        }
        m_staged.clear();
        for (auto it = m_created_folders.rbegin(); it != m_created_folders.rend(); ++it) {
            const std::vector<std::string> parent(it->begin(), it->end() - 1);
            const auto parent_fd = open_existing(parent);
            if (parent_fd) ::unlinkat(parent_fd.get(), it->back().c_str(), AT_REMOVEDIR);
        }
        m_created_folders.clear();
    }

  private:
    TargetWriter(fs::path target, UniqueFd root) : m_target(std::move(target)), m_root(std::move(root)) {}

    // The folder of these components if it is still there, never through a link.
    UniqueFd open_existing(const std::vector<std::string>& parts) const {
        UniqueFd current(::fcntl(m_root.get(), F_DUPFD_CLOEXEC, 0));
        for (const auto& part : parts) {
            if (!current) break;
            current = UniqueFd(::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        return current;
    }

    fs::path m_target;
    UniqueFd m_root;
    UniqueFd m_cached;
    std::string m_cached_key;
    std::vector<std::vector<std::string>> m_created_folders;
    std::vector<StagedFile> m_staged;
};

CommandError too_large(std::uint64_t limit) {
    return command_error_formatted(kTooLargeCode, "ZIP archive unpacks to more than " + std::to_string(limit) + " bytes");
}

CommandError too_many_entries(std::uint64_t limit) {
    return command_error_formatted(kTooLargeCode, "ZIP archive holds more than " + std::to_string(limit) + " entries");
}

// The real bytes of an entry never pass what its header declares: the declared total was checked
// against the cap before anything was written.
Attempt<void> copy_entry(ZipEntryStream& stream, int file_fd, const ZipEntryInfo& info) {
    std::vector<char> buffer(kCopyBuffer);
    std::uint64_t written = 0;
    for (;;) {
        const std::size_t got = ATTEMPT_TRY(from_reader(stream.read(buffer)));
        if (got == 0) return {};
        written += got;
        if (written > info.size) {
            return lasting(command_error_formatted(
                kTooLargeCode, "ZIP archive entry unpacks to more than the " + std::to_string(info.size) +
                                   " bytes it declares: " + utf8_lossy(info.name)));
        }
        if (!write_all(file_fd, std::string_view(buffer.data(), got))) return os_failure(errno);
    }
}

Attempt<void> extract_entry(const ZipReader& reader, std::uint64_t index, const fs::path& target,
                            TargetWriter& writer) {
    const auto info = ATTEMPT_TRY(from_reader(reader.entry(index)));
    auto stream = ATTEMPT_TRY(from_reader(reader.open_entry(index)));
    if (!is_safe_entry_name(info.name)) return lasting(command_error_new(kSlipCode, kSlipMessage));
    const fs::path output = target / info.name;
    if (!is_path_inside(output, target)) return lasting(command_error_new(kSlipCode, kSlipMessage));

    const auto parts = name_components(info.name);
    if (is_folder_entry(info.name)) {
        ATTEMPT_TRY(writer.folder(parts, parts.size()));
        return {};
    }
    // A file entry whose name has no component left ("") or ends in "." ("a/.") names a folder.
    if (parts.empty() || info.name == "." || info.name.ends_with("/.")) return os_failure(EISDIR);
    auto file = ATTEMPT_TRY(writer.stage_file(parts, output));
    ATTEMPT_TRY(copy_entry(stream, file.get(), info));
    if (file.close() != 0) return os_failure(errno);
    return {};
}

Attempt<void> write_entries(const fs::path& archive, const fs::path& target, const ZipExtractLimits& limits,
                            TargetWriter& writer) {
    const auto reader = ATTEMPT_TRY(from_reader(ZipReader::open(archive)));
    const auto count = reader.entry_count();
    // The archive may have changed since it was measured.
    if (count > limits.max_entries) return lasting(too_many_entries(limits.max_entries));
    for (std::uint64_t index = 0; index < count; ++index) {
        ATTEMPT_TRY(extract_entry(reader, index, target, writer));
    }
    return writer.place_staged();
}

// One pass over the archive. Every file lands by rename only after all entries are written, so
// a failure anywhere leaves the target's earlier files as they were; what the pass created is
// taken back.
Attempt<void> run_attempt(const fs::path& archive, const fs::path& target, const ZipExtractLimits& limits) {
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) return os_failure(ec.value());
    auto writer = ATTEMPT_TRY(TargetWriter::open(target));
    auto written = write_entries(archive, target, limits, writer);
    if (!written) writer.take_back();
    return written;
}

// The target and the folders above it that do not exist yet, deepest first.
std::vector<fs::path> missing_folders(const fs::path& target) {
    std::vector<fs::path> missing;
    auto path = target.lexically_normal();
    if (!path.has_filename()) path = path.parent_path();
    for (; !path.empty(); path = path.parent_path()) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 || errno != ENOENT) break;
        missing.push_back(path);
        if (path == path.parent_path()) break;
    }
    return missing;
}

void remove_empty_folders(const std::vector<fs::path>& folders) {
    for (const auto& folder : folders) {
        if (::rmdir(folder.c_str()) != 0) return;
    }
}

#undef ATTEMPT_TRY

// Measures the archive from its central directory before anything is made: a bomb is refused
// while the disk is still untouched. An archive that does not open is left to the attempts, which
// answer the reader's error.
Result<void> check_declared_size(const fs::path& archive, const ZipExtractLimits& limits) {
    const auto reader = ZipReader::open(archive);
    if (!reader) return {};
    const auto count = reader->entry_count();
    if (count > limits.max_entries) return fail(too_many_entries(limits.max_entries));
    std::uint64_t declared = 0;
    for (std::uint64_t index = 0; index < count; ++index) {
        const auto info = reader->entry(index);
        if (!info) return {};
        declared += std::min(info->size, limits.max_total_bytes + 1);
        if (declared > limits.max_total_bytes) return fail(too_large(limits.max_total_bytes));
    }
    return {};
}

}  // namespace

bool is_safe_entry_name(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return false;
    if (name.starts_with('/')) return false;
    int depth = 0;
    for (const auto& part : fs::path(name)) {
        if (part.empty() || part == "." || part == "/") continue;
        if (part == "..") {
            if (depth == 0) return false;
            --depth;
        } else {
            ++depth;
        }
    }
    return true;
}

Result<void> extract_zip_archive(const fs::path& archive, const fs::path& target,
                                 const ZipExtractSeams& seams) {
    if (!is_regular_file_following_links(archive)) {
        return fail(command_error_formatted("ENOENT", "ZIP archive not found: " + path_to_string(archive)));
    }
    KESTROVA_TRY_VOID(check_declared_size(archive, seams.limits));
    const auto created_target = missing_folders(target);
    CommandError last_error;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        auto outcome = run_attempt(archive, target, seams.limits);
        if (outcome) return {};
        auto failure = std::move(outcome).error();
        last_error = std::move(failure.error);
        if (failure.retry == Retry::No) break;
        std::error_code ec;
        fs::create_directories(target, ec);
        if (ec) {
            remove_empty_folders(created_target);
            return fail(command_error_from_io(ec));
        }
        make_writable(target, Recursive::Yes);
        seams.sleep(std::chrono::milliseconds(200 * (attempt + 1)));
    }
    remove_empty_folders(created_target);
    return fail(std::move(last_error));
}

Result<void> extract_user_zip(std::string_view zip_path, std::string_view extract_path,
                              const ZipExtractSeams& seams) {
    const auto archive = KESTROVA_TRY(guard_user_path(zip_path));
    const auto target = KESTROVA_TRY(guard_user_path(extract_path));
    return extract_zip_archive(archive.canonical, target.canonical, seams);
}

}  // namespace kestrova
