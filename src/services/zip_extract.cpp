/*
 * Unpacks a ZIP archive into a folder, refusing names that lead outside it and archives that
 * exceed the limits. Each attempt opens the archive afresh and takes the entries in order: the
 * name is checked, its folders are opened one component at a time through a TargetWriter, and the
 * bytes are copied against a budget shared by the whole attempt. A failed attempt is repeated
 * after making the target writable and waiting, except when a limit was exceeded. Files completed
 * before a failure stay in the target.
 */
#include "services/zip_extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <string>
#include <vector>

#include "core/file_helpers.hpp"
#include "core/paths.hpp"
#include "core/unique_fd.hpp"
#include "core/zip_archive.hpp"
#include "services/user_files.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSlipCode = "ZIP_SLIP";
constexpr std::string_view kSlipMessage =
    "Security Violation: Zip entry attempts path traversal outside AddOns folder.";
constexpr std::string_view kTooLargeCode = "ZIP_TOO_LARGE";
constexpr int kAttempts = 3;
constexpr std::size_t kCopyBuffer = 64 * 1024;

// A trailing backslash also marks a folder, although name_components keeps it as part of the
// folder's name.
bool is_folder_entry(std::string_view name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// The components below the target; "" and "." change nothing. Only "/" separates: on this system a
// backslash is part of a file name.
std::vector<std::string> name_components(std::string_view name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // start may equal the size, as after a trailing slash; that last part is empty and is dropped.
    // "a//./b.txt" gives "a" and "b.txt", while ".." is kept as a component.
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

// The error code of a refused open does not say clearly that a link was the cause, so the entry is
// looked at again without following it. err is passed in by value because fstatat may change
// errno.
CommandError open_failure(int dir_fd, const std::string& name, const fs::path& path, int err) {
    struct stat info {};
    if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        return write_through_link_error(path);
    }
    return command_error_from_errno(err);
}

// Creates folders and files below the target through descriptors opened with O_NOFOLLOW, so a
// link planted in the target (or swapped in during the run) is never written through.
class TargetWriter {
  public:
    // The target itself is opened without O_NOFOLLOW, so it may be a link; only what lies below it
    // is held to real folders.
    static Result<TargetWriter> open(const fs::path& target) {
        UniqueFd root(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!root) return fail(command_error_from_errno(errno));
        return TargetWriter(target, std::move(root));
    }

    // Opens (creating as needed) the folder made of the first `count` components.
    Result<int> folder(const std::vector<std::string>& parts, std::size_t count) {
        std::string key;
        for (std::size_t i = 0; i < count; ++i) key.append(parts[i]).push_back('/');
        if (count == 0) return m_root.get();
        // Only the last folder is kept: after "a/b/c.txt" the key is "a/b/", so "a/b/d.txt" reuses
        // the descriptor, while "a/e.txt" walks from the root again.
        if (m_cached && key == m_cached_key) return m_cached.get();

        UniqueFd current;
        fs::path path = m_target;
        for (std::size_t i = 0; i < count; ++i) {
            // Each step is taken relative to the folder just opened, so swapping an earlier
            // component for a link no longer affects the walk.
            const int parent = current ? current.get() : m_root.get();
            path /= parts[i];
            // EEXIST is accepted even if the name is a file or a link, because the openat below
            // takes only a real folder.
            if (::mkdirat(parent, parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
                return fail(open_failure(parent, parts[i], path, errno));
            }
            UniqueFd next(
                ::openat(parent, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next) return fail(open_failure(parent, parts[i], path, errno));
            current = std::move(next);
        }
        m_cached = std::move(current);
        m_cached_key = std::move(key);
        // The writer keeps ownership; the descriptor holds only until a call for another folder
        // replaces it.
        return m_cached.get();
    }

    // An existing file is emptied and rewritten, which lets a repeated attempt start each file
    // afresh.
    Result<UniqueFd> create_file(int folder_fd, const std::string& leaf, const fs::path& path) {
        UniqueFd file(
            ::openat(folder_fd, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file) return fail(open_failure(folder_fd, leaf, path, errno));
        return file;
    }

  private:
    TargetWriter(fs::path target, UniqueFd root) : m_target(std::move(target)), m_root(std::move(root)) {}

    fs::path m_target;
    UniqueFd m_root;
    UniqueFd m_cached;
    std::string m_cached_key;
};

struct ByteBudget {
    std::uint64_t used = 0;
    std::uint64_t limit = 0;
};

Result<void> copy_entry(ZipEntryStream& stream, int file_fd, ByteBudget& budget) {
    std::vector<char> buffer(kCopyBuffer);
    for (;;) {
        const std::size_t got = KESTROVA_TRY(stream.read(buffer));
        if (got == 0) return {};
        // Counts the bytes really unpacked, not a size the archive states, and does so before
        // writing them, so the attempt writes no more than limit bytes. With a limit of 100 and 90
        // used, 10 more pass and 11 fail.
        budget.used += got;
        if (budget.used > budget.limit) {
            return fail(command_error_formatted(kTooLargeCode, "ZIP archive unpacks to more than " +
                                                                   std::to_string(budget.limit) + " bytes"));
        }
        if (!write_all(file_fd, std::string_view(buffer.data(), got)))
            return fail(command_error_from_errno(errno));
    }
}

Result<void> extract_entry(const ZipReader& reader, std::uint64_t index, const fs::path& target,
                           TargetWriter& writer, ByteBudget& budget) {
    const auto info = KESTROVA_TRY(reader.entry(index));
    auto stream = KESTROVA_TRY(reader.open_entry(index));
    if (!is_safe_entry_name(info.name)) return fail(kSlipCode, kSlipMessage);
    const fs::path output = target / info.name;
    if (!is_path_inside(output, target)) return fail(kSlipCode, kSlipMessage);

    const auto parts = name_components(info.name);
    if (is_folder_entry(info.name)) {
        KESTROVA_TRY(writer.folder(parts, parts.size()));
        return {};
    }
    // A file entry whose name has no component left ("") or ends in "." ("a/.") names a folder.
    if (parts.empty() || info.name == "." || info.name.ends_with("/.")) {
        return fail(command_error_from_errno(EISDIR));
    }
    // All parts but the last name the folder; for a one-part name the count is 0 and folder
    // returns the target's own descriptor.
    const int folder_fd = KESTROVA_TRY(writer.folder(parts, parts.size() - 1));
    auto file = KESTROVA_TRY(writer.create_file(folder_fd, parts.back(), output));
    auto copied = copy_entry(stream, file.get(), budget);
    if (!copied && copied.error().code == kTooLargeCode) {
        // Do not leave the start of a bomb behind.
        file.reset();
        ::unlinkat(folder_fd, parts.back().c_str(), 0);
    }
    return copied;
}

Result<void> run_attempt(const fs::path& archive, const fs::path& target, const ZipExtractLimits& limits) {
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) return fail(command_error_from_io(ec));
    const auto reader = KESTROVA_TRY(ZipReader::open(archive));
    const auto count = reader.entry_count();
    if (count > limits.max_entries) {
        return fail(command_error_formatted(
            kTooLargeCode, "ZIP archive holds more than " + std::to_string(limits.max_entries) + " entries"));
    }
    auto writer = KESTROVA_TRY(TargetWriter::open(target));
    ByteBudget budget{0, limits.max_total_bytes};
    for (std::uint64_t index = 0; index < count; ++index) {
        KESTROVA_TRY_VOID(extract_entry(reader, index, target, writer, budget));
    }
    return {};
}

bool is_regular_file_following_links(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// Walks the name and tracks the depth below the target: "a/../b" goes 1, 0, 1 and passes, while
// "a/../../b" would drop below 0 and is refused at that point. A NUL is refused because the C
// calls that create the file would stop reading the name there.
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
    // Settled before the loop, so a missing archive fails at once, without further attempts or
    // waits.
    if (!is_regular_file_following_links(archive)) {
        return fail(command_error_formatted("ENOENT", "ZIP archive not found: " + path_to_string(archive)));
    }
    CommandError last_error;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Starts again from the first entry with a fresh budget.
        auto outcome = run_attempt(archive, target, seams.limits);
        if (outcome) return {};
        last_error = std::move(outcome).error();
        // Unpacking more of a bomb again would only fill the disk again.
        if (last_error.code == kTooLargeCode) return fail(std::move(last_error));
        std::error_code ec;
        fs::create_directories(target, ec);
        if (ec) return fail(command_error_from_io(ec));
        make_writable(target, Recursive::Yes);
        // Waits 200 ms after the first failure and 400 ms after the second.
        seams.sleep(std::chrono::milliseconds(200 * (attempt + 1)));
    }
    return fail(std::move(last_error));
}

// Both paths pass the guard, and their canonical forms are used, so extraction works on the places
// that were checked.
Result<void> extract_user_zip(std::string_view zip_path, std::string_view extract_path,
                              const ZipExtractSeams& seams) {
    const auto archive = KESTROVA_TRY(guard_user_path(zip_path));
    const auto target = KESTROVA_TRY(guard_user_path(extract_path));
    return extract_zip_archive(archive.canonical, target.canonical, seams);
}

}  // namespace kestrova
