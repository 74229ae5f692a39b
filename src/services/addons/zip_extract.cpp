#include "services/addons/zip_extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/dir_fd_walk.hpp"
#include "core/file_helpers.hpp"
#include "core/file_read.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"
#include "core/zip_archive.hpp"
#include "services/addons/extractions_in_flight.hpp"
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

// How many components name_components would answer, without making them.
std::size_t component_count(std::string_view name) {
    std::size_t count = 0;
    std::size_t start = 0;
    while (start <= name.size()) {
        auto end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const auto part = name.substr(start, end - start);
        if (!part.empty() && part != ".") ++count;
        start = end + 1;
    }
    return count;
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

// One folder below the target that entries name, kept once however many entries name it: a
// deep entry costs its names, never a copy of its whole path per level.
struct FolderNode {
    std::size_t parent;
    std::string name;
};

constexpr std::size_t kTargetNode = 0;

// A file entry written to a temporary sibling, renamed over its name once every entry is written.
struct StagedFile {
    std::size_t folder;
    std::string leaf;
    std::string temp;
    bool placed = false;
    bool replaced_existing = false;
};

// Creates folders and files below the target through descriptors, never through a symbolic link,
// so a link planted in the target (or swapped in during the run) is never written through. It
// records what it creates, so a failed attempt can take back exactly that and leave older items
// alone.
class TargetWriter {
  public:
    explicit TargetWriter(NoFollowDir root) : m_root(std::move(root)) {
        m_nodes.push_back(FolderNode{kTargetNode, {}});
    }

    // The folder made of the first `count` components, as a node; nothing is made on disk yet.
    std::size_t node_of(const std::vector<std::string>& parts, std::size_t count) {
        std::size_t node = kTargetNode;
        for (std::size_t i = 0; i < count; ++i) {
            auto [at, added] = m_children.try_emplace({node, parts[i]}, m_nodes.size());
            if (added) m_nodes.push_back(FolderNode{node, parts[i]});
            node = at->second;
        }
        return node;
    }

    // Opens the node's folder, creating what is missing on the way.
    Attempt<const NoFollowDir*> folder(std::size_t node) {
        if (node == kTargetNode) return &m_root;
        if (m_cached && m_cached_node == node) return &*m_cached;
        auto opened = walk_to(node, MissingFolder::Create);
        if (!opened) {
            const auto error = opened.error();
            if (error == link_in_the_way()) return lasting(write_through_link_error(path_of(node)));
            return os_failure(error.value());
        }
        m_cached = std::move(*opened);
        m_cached_node = node;
        return &*m_cached;
    }

    // A new temporary sibling of `leaf` for the entry's data; the entry's own name is not touched yet.
    Attempt<UniqueFd> stage_file(std::size_t node, const std::string& leaf) {
        const int folder_fd = ATTEMPT_TRY(folder(node))->fd();
        struct stat info {};
        if (::fstatat(folder_fd, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(info.st_mode)) return lasting(write_through_link_error(path_of(node) / leaf));
            if (S_ISDIR(info.st_mode)) return os_failure(EISDIR);
        }
        const auto stamp = now_unix_millis();
        for (int clash = 0;; ++clash) {
            auto temp = temp_sibling_name(fs::path(leaf), stamp);
            if (clash > 0) temp += "-" + std::to_string(clash);
            UniqueFd file(::openat(folder_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (file) {
                m_staged.push_back(StagedFile{node, leaf, std::move(temp)});
                return file;
            }
            if (errno != EEXIST || clash >= 99) return os_failure(errno);
        }
    }

    // Renames every staged file over its name, in archive order (a later duplicate wins).
    Attempt<void> place_staged() {
        for (auto& staged : m_staged) {
            const int folder_fd = ATTEMPT_TRY(folder(staged.folder))->fd();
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
        for (const auto& staged : m_staged) {
            if (staged.placed && staged.replaced_existing) continue;
            if (const auto dir = walk_to(staged.folder, MissingFolder::Fail)) {
                ::unlinkat(dir->fd(), (staged.placed ? staged.leaf : staged.temp).c_str(), 0);
            }
        }
        m_staged.clear();
        for (auto it = m_created.rbegin(); it != m_created.rend(); ++it) {
            if (const auto parent = walk_to(m_nodes[*it].parent, MissingFolder::Fail)) {
                ::unlinkat(parent->fd(), m_nodes[*it].name.c_str(), AT_REMOVEDIR);
            }
        }
        m_created.clear();
    }

  private:
    // The nodes from the target's child down to `node`.
    std::vector<std::size_t> chain_to(std::size_t node) const {
        std::vector<std::size_t> chain;
        for (; node != kTargetNode; node = m_nodes[node].parent) chain.push_back(node);
        std::reverse(chain.begin(), chain.end());
        return chain;
    }

    fs::path path_of(std::size_t node) const {
        fs::path path = m_root.path();
        for (const auto at : chain_to(node)) path /= m_nodes[at].name;
        return path;
    }

    NoFollowDir::Walked<NoFollowDir> walk_to(std::size_t node, MissingFolder missing) {
        auto current = m_root.walk({}, MissingFolder::Fail);
        for (const auto at : chain_to(node)) {
            if (!current) break;
            const auto& name = m_nodes[at].name;
            if (missing == MissingFolder::Create) {
                if (::mkdirat(current->fd(), name.c_str(), 0777) == 0) {
                    m_created.push_back(at);
                } else if (errno != EEXIST) {
                    return std::unexpected(std::error_code(errno, std::generic_category()));
                }
            }
            current = current->open_child(name, MissingFolder::Fail);
        }
        return current;
    }

    NoFollowDir m_root;
    std::vector<FolderNode> m_nodes;
    std::map<std::pair<std::size_t, std::string>, std::size_t> m_children;
    std::optional<NoFollowDir> m_cached;
    std::size_t m_cached_node = kTargetNode;
    std::vector<std::size_t> m_created;  // nodes this attempt made, in the order it made them
    std::vector<StagedFile> m_staged;
};

CommandError too_large(std::uint64_t limit) {
    return command_error_formatted(kTooLargeCode, "ZIP archive unpacks to more than " + std::to_string(limit) + " bytes");
}

CommandError too_many_entries(std::uint64_t limit) {
    return command_error_formatted(kTooLargeCode, "ZIP archive holds more than " + std::to_string(limit) + " entries");
}

CommandError too_deep(std::size_t limit) {
    return command_error_formatted(kTooLargeCode,
                                   "ZIP archive holds an entry nested more than " + std::to_string(limit) + " levels deep");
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
                            const ZipExtractLimits& limits, TargetWriter& writer) {
    const auto info = ATTEMPT_TRY(from_reader(reader.entry(index)));
    // Before anything else looks at the name: its depth bounds all the work on it.
    if (component_count(info.name) > limits.max_depth) return lasting(too_deep(limits.max_depth));
    auto stream = ATTEMPT_TRY(from_reader(reader.open_entry(index)));
    if (!is_safe_entry_name(info.name)) return lasting(command_error_new(kSlipCode, kSlipMessage));
    const fs::path output = target / info.name;
    if (!is_path_inside(output, target)) return lasting(command_error_new(kSlipCode, kSlipMessage));

    const auto parts = name_components(info.name);
    if (is_folder_entry(info.name)) {
        ATTEMPT_TRY(writer.folder(writer.node_of(parts, parts.size())));
        return {};
    }
    // A file entry whose name has no component left ("") or ends in "." ("a/.") names a folder.
    if (parts.empty() || info.name == "." || info.name.ends_with("/.")) return os_failure(EISDIR);
    auto file = ATTEMPT_TRY(writer.stage_file(writer.node_of(parts, parts.size() - 1), parts.back()));
    ATTEMPT_TRY(copy_entry(stream, file.get(), info));
    if (file.close() != 0) return os_failure(errno);
    return {};
}

Attempt<void> write_entries(int archive, const fs::path& target, const ZipExtractLimits& limits,
                            TargetWriter& writer) {
    const auto reader = ATTEMPT_TRY(from_reader(ZipReader::open(archive)));
    const auto count = reader.entry_count();
    // The archive may have changed since it was measured.
    if (count > limits.max_entries) return lasting(too_many_entries(limits.max_entries));
    for (std::uint64_t index = 0; index < count; ++index) {
        ATTEMPT_TRY(extract_entry(reader, index, target, limits, writer));
    }
    return writer.place_staged();
}

// Where the entries go: the folder named by `parts` below `base`, a folder held open. Everything
// from `base` down is reached by descriptor and never through a link, so a folder swapped for a link
// after the check cannot carry the archive elsewhere.
struct TargetPlace {
    NoFollowDir base;
    std::vector<std::string> parts;
    fs::path shown;

    NoFollowDir::Walked<NoFollowDir> open(MissingFolder missing) const { return base.walk(parts, missing); }

    // How many of the last components do not exist yet.
    std::size_t missing_count() const {
        auto current = base.walk({}, MissingFolder::Fail);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (current) current = current->open_child(parts[i], MissingFolder::Fail);
            if (!current) return current.error() == std::errc::no_such_file_or_directory ? parts.size() - i : 0;
        }
        return 0;
    }

    // Removes the last `count` components, deepest first, while they are empty folders.
    void remove_created(std::size_t count) const {
        for (std::size_t depth = parts.size(); count > 0 && depth > 0; --depth, --count) {
            const auto parent = base.walk({parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(depth - 1)},
                                          MissingFolder::Fail);
            if (!parent || ::unlinkat(parent->fd(), parts[depth - 1].c_str(), AT_REMOVEDIR) != 0) return;
        }
    }
};

// One pass over the archive. Every file lands by rename only after all entries are written, so
// a failure anywhere leaves the target's earlier files as they were; what the pass created is
// taken back.
Attempt<void> run_attempt(int archive, const TargetPlace& place, const ZipExtractLimits& limits) {
    auto target = place.open(MissingFolder::Create);
    if (!target) {
        if (target.error() == link_in_the_way()) return lasting(write_through_link_error(place.shown));
        return os_failure(target.error().value());
    }
    TargetWriter writer(std::move(*target));
    auto written = write_entries(archive, place.shown, limits, writer);
    if (!written) writer.take_back();
    return written;
}

#undef ATTEMPT_TRY

// Measures the archive from its central directory before anything is made: a bomb, or a name nested
// past the limit, is refused while the disk is still untouched. An archive that does not open is
// left to the attempts, which answer the reader's error.
Result<void> check_declared_bounds(int archive, const ZipExtractLimits& limits) {
    const auto reader = ZipReader::open(archive);
    if (!reader) return {};
    const auto count = reader->entry_count();
    if (count > limits.max_entries) return fail(too_many_entries(limits.max_entries));
    std::uint64_t declared = 0;
    for (std::uint64_t index = 0; index < count; ++index) {
        const auto info = reader->entry(index);
        if (!info) return {};
        if (component_count(info->name) > limits.max_depth) return fail(too_deep(limits.max_depth));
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

namespace {

Result<void> extract_into(int archive, const TargetPlace& place, const ZipExtractSeams& seams) {
    const auto created_target = place.missing_count();
    CommandError last_error;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        auto outcome = run_attempt(archive, place, seams.limits);
        if (outcome) return {};
        auto failure = std::move(outcome).error();
        last_error = std::move(failure.error);
        if (failure.retry == Retry::No) break;
        auto target = place.open(MissingFolder::Create);
        if (!target) {
            place.remove_created(created_target);
            return fail(walk_error(target.error(), place.shown));
        }
        target->add_own_owner_bits(OwnerBits::Write, Recursive::Yes);
        seams.sleep(std::chrono::milliseconds(200 * (attempt + 1)));
    }
    place.remove_created(created_target);
    return fail(std::move(last_error));
}

CommandError archive_not_found(const fs::path& archive) {
    return command_error_formatted("ENOENT", "ZIP archive not found: " + path_to_string(archive));
}

// The archive, once open, is what every read takes: measured and unpacked through the same descriptor.
Result<UniqueFd> check_archive(NoFollowDir::Walked<UniqueFd> opened, const fs::path& shown, const ZipExtractSeams& seams) {
    if (!opened) {
        const auto error = opened.error();
        if (error == link_in_the_way()) return fail(through_link_error("read", shown));
        if (error == std::errc::no_such_file_or_directory || error == std::errc::is_a_directory ||
            error == make_error_code(FileReadErrc::not_regular_file) || error == std::errc::not_a_directory) {
            return fail(archive_not_found(shown));
        }
        return fail(command_error_from_io(error));
    }
    KESTROVA_TRY_VOID(check_declared_bounds(opened->get(), seams.limits));
    return std::move(*opened);
}

}  // namespace

Result<void> extract_zip_archive(const fs::path& archive, const fs::path& target,
                                 const ZipExtractSeams& seams) {
    const auto source = KESTROVA_TRY(check_archive(open_regular_file(archive), archive, seams));
    // The folders the caller named up to the nearest one that exists are its choice; below that
    // nothing is followed.
    const auto named = without_trailing_separators(target.lexically_normal());
    const auto base = nearest_existing_folder(named);
    auto parts = components_below(named, base);
    if (!parts) return fail("INVALID_PATH", "Invalid extraction folder: " + path_to_string(target));
    auto opened = NoFollowDir::open_base(base);
    if (!opened) return fail(command_error_from_io(opened.error()));
    return extract_into(source.get(), TargetPlace{std::move(*opened), std::move(*parts), target}, seams);
}

Result<void> extract_user_zip(std::string_view zip_path, std::string_view extract_path,
                              const ZipExtractSeams& seams, const std::function<void()>& after_check) {
    const ExtractionInFlight running;
    const auto archive = KESTROVA_TRY(guard_user_path(zip_path));
    const auto target = KESTROVA_TRY(guard_user_path(extract_path));
    // Opened from its guard's root without a link, and held: the archive checked is the one unpacked.
    const auto source = KESTROVA_TRY(check_archive(open_guarded_file(archive), archive.path, seams));
    const auto parts = components_below(target.canonical, target.root);
    if (!parts) return fail("INVALID_PATH", "Invalid extraction folder: " + path_to_string(target.path));
    if (after_check) after_check();
    // From the guard's root down, as guarded writes go.
    auto root = NoFollowDir::open_canonical(target.root);
    if (!root) return fail(walk_error(root.error(), target.path));
    return extract_into(source.get(), TargetPlace{std::move(*root), *parts, target.path}, seams);
}

}  // namespace kestrova
