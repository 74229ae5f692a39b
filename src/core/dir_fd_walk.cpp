/*
 * Walks, reads, writes, copies and repairs permissions in a folder tree through open directory
 * descriptors, so that a path is resolved once at the base and single names are used from there
 * on. A walk opens a base, then steps down one component at a time with link-refusing opens; each
 * step yields a new folder object that shares its ancestors' names for error texts. Writes meet in
 * one routine that fills a temporary sibling and renames it into place. Low-level steps answer
 * bare error codes, which the outer methods turn into command errors, with a link in the way kept
 * apart from other failures. Recursive copying and permission repair go down by opening each
 * subfolder from its parent's descriptor.
 */
#include "core/dir_fd_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>

#include "core/atomic_file.hpp"
#include "core/file_helpers.hpp"
#include "core/file_read.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// Bounds the search for a free temporary name, so a folder where each candidate exists ends in
// EEXIST, not an endless loop.
constexpr int kTempAttempts = 100;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The errno values built here share the generic category. Error codes compare by category as well
// as value, so the test against link_in_the_way() in walk_error depends on this.
std::error_code os_error(int err) { return {err, std::generic_category()}; }

bool is_link_at(int dir_fd, const std::string& name) {
    struct stat info {};
    return ::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// A failed open or mkdir below a folder: a link in the way gets its own error.
std::error_code failure_at(int dir_fd, const std::string& name, int err) {
    // The errno alone does not settle it: opening a link with O_DIRECTORY and O_NOFOLLOW can
    // report ENOTDIR, the same as a plain file. `err` arrives by value, so the look at the entry
    // cannot overwrite it.
    return is_link_at(dir_fd, name) ? link_in_the_way() : os_error(err);
}

// Copies from the current offset of `from` to its end without rewinding. On a failed read errno is
// left as it was, because replace_through_temp reports it.
bool copy_bytes(int from, int to) {
    char buffer[64 * 1024];
    for (;;) {
        const auto got = ::read(from, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (!write_all(to, std::string_view(buffer, static_cast<std::size_t>(got)))) return false;
    }
}

// Works out the full permission bits to set, only ever adding to those present. With Write, 0555
// becomes 0755. With ReadWriteSearch, a file of 0444 becomes 0644 without gaining execute, while
// one of 0411 becomes 0711 because group or others may already execute it.
mode_t with_owner_bits(mode_t mode, OwnerBits bits) {
    mode_t wanted = (mode & 07777) | S_IWUSR;
    if (bits == OwnerBits::Write) return wanted;
    wanted |= S_IRUSR;
    if (S_ISDIR(mode) || (mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) wanted |= S_IXUSR;
    return wanted;
}

enum class Durable { No, Yes };

// Fills a new temporary sibling of `name` in `dir_fd` and renames it over `name`; the sibling is
// removed on any failure.
std::error_code replace_through_temp(int dir_fd, const std::string& name, mode_t create_mode,
                                     std::optional<mode_t> final_mode, Durable durable,
                                     const std::function<bool(int)>& fill) {
    const auto stamp = now_unix_millis();
    std::string temp;
    UniqueFd out;
    // O_EXCL makes the name ours or fails, so an existing file or link is never opened. Only
    // EEXIST leads to another try; the last is attempt 99, and other errors end the loop at once.
    for (int attempt = 0; !out; ++attempt) {
        temp = temp_sibling_name(fs::path(name), stamp);
        // Two writers in the same millisecond must not share a temporary file.
        if (attempt > 0) temp.insert(kTempSiblingPrefix.size() + std::to_string(stamp).size(), "-" + std::to_string(attempt));
        out.reset(::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode));
        if (!out && (errno != EEXIST || attempt + 1 >= kTempAttempts)) return os_error(errno);
    }
    // Takes the error by value, since closing and unlinking may both change errno before the
    // answer is built.
    auto abandon = [&](int err) {
        out.reset();
        ::unlinkat(dir_fd, temp.c_str(), 0);
        return os_error(err);
    };
    // fchmod sets the bits exactly, whereas the mode given to openat was reduced by the umask. It
    // runs before the fill, so the content never sits under looser permissions than the final
    // ones. Without a final mode the umask's result stands.
    if (final_mode && ::fchmod(out.get(), *final_mode & 07777) != 0) return abandon(errno);
    if (!fill(out.get())) return abandon(errno);
    // The data must reach the disk before the rename does; otherwise a crash could leave `name`
    // pointing at an empty or partial file.
    if (durable == Durable::Yes && ::fsync(out.get()) != 0) return abandon(errno);
    // Some file systems report a failed write only at close, so this too must succeed before the
    // old file is replaced.
    if (out.close() != 0) return abandon(errno);
    // rename replaces whatever entry is there, a link included, and never follows it.
    if (::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0) return abandon(errno);
    // Make the rename itself durable; a failure here does not undo the replacement.
    if (durable == Durable::Yes) ::fsync(dir_fd);
    return {};
}

}  // namespace

CommandError through_link_error(std::string_view act, const fs::path& path) {
    return command_error_formatted("IO_ERROR", "Refusing to " + std::string(act) +
                                                   " through a symbolic link: " + path_to_string(path));
}

CommandError write_through_link_error(const fs::path& path) { return through_link_error("write", path); }

std::error_code link_in_the_way() { return os_error(ELOOP); }

CommandError walk_error(const std::error_code& error, const fs::path& path, std::string_view act) {
    if (error == link_in_the_way()) return through_link_error(act, path);
    return command_error_from_io(error);
}

NoFollowDir::Walked<NoFollowDir> NoFollowDir::open_base(const fs::path& base) {
    UniqueFd fd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return std::unexpected(os_error(errno));
    // The top of the name chain has no parent and holds the whole base path, which is where path()
    // stops climbing.
    return NoFollowDir(std::move(fd), std::make_shared<const Where>(Where{nullptr, base}));
}

NoFollowDir::Walked<NoFollowDir> NoFollowDir::open_canonical(const fs::path& canonical_base) {
    auto opened = open_base(canonical_base);
    if (!opened) return opened;
    // Where the descriptor really is; without /proc there is nothing to compare and the open stands.
    std::error_code ec;
    // The check follows the open and asks about the descriptor itself, so a later change to the
    // path cannot affect the result. Trailing separators are dropped because the link text of
    // /proc carries none: "/games/x/" must match "/games/x".
    const auto real = fs::read_symlink("/proc/self/fd/" + std::to_string(opened->fd()), ec);
    if (!ec && real != without_trailing_separators(canonical_base.lexically_normal())) {
        return std::unexpected(link_in_the_way());
    }
    return opened;
}

NoFollowDir::Walked<NoFollowDir> NoFollowDir::open_below(const fs::path& canonical_root, const fs::path& canonical,
                                                         MissingFolder missing) {
    const auto parts = components_below(canonical, canonical_root);
    // A target outside the root is refused with EINVAL before anything is opened or created. A
    // target equal to the root gives an empty list, and the walk then answers the root itself.
    if (!parts) return std::unexpected(os_error(EINVAL));
    auto top = open_canonical(canonical_root);
    if (!top) return top;
    return top->walk(*parts, missing);
}

Result<NoFollowDir> NoFollowDir::open(const fs::path& base) {
    auto opened = open_base(base);
    if (!opened) return fail(command_error_from_io(opened.error()));
    return std::move(*opened);
}

// Climbs from this folder to the base, then joins the names in reverse. The pointers stay valid
// because m_where keeps the whole chain alive.
fs::path NoFollowDir::path() const {
    std::vector<const fs::path*> names;
    for (const Where* at = m_where.get(); at != nullptr; at = at->parent.get()) names.push_back(&at->name);
    fs::path out;
    for (auto it = names.rbegin(); it != names.rend(); ++it) out /= **it;
    return out;
}

NoFollowDir::Walked<NoFollowDir> NoFollowDir::open_child(const std::string& name, MissingFolder missing) const {
    // EEXIST is accepted whatever the existing entry is, even a file or link; the open below
    // decides whether it is a folder. This also lets two callers create the same folder at once.
    if (missing == MissingFolder::Create && ::mkdirat(fd(), name.c_str(), 0777) != 0 && errno != EEXIST) {
        return std::unexpected(failure_at(fd(), name, errno));
    }
    UniqueFd child(::openat(fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!child) return std::unexpected(failure_at(fd(), name, errno));
    return NoFollowDir(std::move(child), std::make_shared<const Where>(Where{m_where, name}));
}

NoFollowDir::Walked<NoFollowDir> NoFollowDir::walk(const std::vector<std::string>& components,
                                                   MissingFolder missing) const {
    // The copy gives the result a descriptor of its own, so it does not depend on this object's
    // lifetime, and an empty component list still yields a usable folder.
    UniqueFd start(::fcntl(fd(), F_DUPFD_CLOEXEC, 0));
    if (!start) return std::unexpected(os_error(errno));
    NoFollowDir current(std::move(start), m_where);
    for (const auto& name : components) {
        auto next = current.open_child(name, missing);
        if (!next) return std::unexpected(next.error());
        // Replacing the parent object loses no names, as the child's Where shares the chain above
        // it.
        current = std::move(*next);
    }
    return current;
}

Result<NoFollowDir> NoFollowDir::child_dir(const std::string& name) const {
    auto child = open_child(name, MissingFolder::Create);
    if (!child) return fail(walk_error(child.error(), path_of(name)));
    return std::move(*child);
}

// Differs from walk in its errors: each step goes through child_dir, so the message names the very
// folder that failed. The empty walk only makes an independent starting copy. Folders created
// before a failure remain.
Result<NoFollowDir> NoFollowDir::descend(const std::vector<std::string>& components) const {
    auto start = walk({}, MissingFolder::Fail);
    if (!start) return fail(walk_error(start.error(), path()));
    NoFollowDir current = std::move(*start);
    for (const auto& name : components) current = KESTROVA_TRY(current.child_dir(name));
    return current;
}

std::error_code NoFollowDir::write_file(const std::string& name, std::string_view bytes,
                                        std::optional<mode_t> mode) const {
    std::optional<mode_t> final_mode = mode;
    // Without a given mode, a regular file of 0640 is replaced by one of 0640. Other kinds are
    // ignored here: a link's own bits say nothing useful about the file that takes its place.
    if (!final_mode) {
        struct stat info {};
        if (::fstatat(fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            final_mode = info.st_mode & 07777;
    }
    return replace_through_temp(fd(), name, mode.value_or(0666), final_mode, Durable::Yes,
                                [&](int out) { return write_all(out, bytes); });
}

Result<void> NoFollowDir::write_regular_file(const std::string& name, std::string_view bytes) const {
    // This look produces the refusal. A link that appears after it is replaced by the rename in
    // write_file, so its target is still not written.
    if (is_link_at(fd(), name)) return fail(write_through_link_error(path_of(name)));
    if (const auto error = write_file(name, bytes)) return fail(command_error_from_io(error));
    return {};
}

Result<void> NoFollowDir::replace_file(const std::string& name, int source, mode_t mode) const {
    if (is_link_at(fd(), name)) return fail(write_through_link_error(path_of(name)));
    // Copies are many and replaceable, so they are not fsynced one by one; the rename alone keeps a
    // reader from ever seeing half a file.
    const auto error = replace_through_temp(fd(), name, 0600, mode, Durable::No,
                                            [&](int out) { return copy_bytes(source, out); });
    if (error) return fail(command_error_from_io(error));
    return {};
}

void NoFollowDir::make_writable(const std::string& name) const { add_owner_bits(name, OwnerBits::Write, Recursive::No); }

// Recurses in turn with add_own_owner_bits: this one handles an entry by name from its parent, the
// other an open folder and its listing. With OwnerBits::Write alone, a folder the owner cannot
// read fails to open, and its contents are silently passed over.
void NoFollowDir::add_owner_bits(const std::string& name, OwnerBits bits, Recursive recursive) const {
    struct stat info {};
    if (::fstatat(fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return;
    const auto wanted = with_owner_bits(info.st_mode, bits);
    // AT_SYMLINK_NOFOLLOW: an entry swapped for a link since the look is left alone.
    if (wanted != (info.st_mode & 07777)) ::fchmodat(fd(), name.c_str(), wanted, AT_SYMLINK_NOFOLLOW);
    if (recursive == Recursive::No || !S_ISDIR(info.st_mode)) return;
    if (const auto child = open_child(name, MissingFolder::Fail)) child->add_own_owner_bits(bits, Recursive::Yes);
}

void NoFollowDir::add_own_owner_bits(OwnerBits bits, Recursive recursive) const {
    struct stat info {};
    // A failed fstat or fchmod does not end the repair; the entries below are still tried.
    if (::fstat(fd(), &info) == 0) {
        const auto wanted = with_owner_bits(info.st_mode, bits);
        if (wanted != (info.st_mode & 07777)) ::fchmod(fd(), wanted);
    }
    if (recursive == Recursive::No) return;
    const auto names = entry_names();
    if (!names) return;
    for (const auto& entry : *names) add_owner_bits(entry, bits, Recursive::Yes);
}

NoFollowDir::Walked<UniqueFd> NoFollowDir::open_regular(const std::string& name) const {
    // Opening some devices has effects of its own: what is plainly no regular file stays unopened.
    struct stat info {};
    // A failed look falls through on purpose, so that the open reports the real reason, such as
    // ENOENT.
    if (::fstatat(fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode)) {
        if (S_ISLNK(info.st_mode)) return std::unexpected(link_in_the_way());
        return std::unexpected(S_ISDIR(info.st_mode) ? os_error(EISDIR) : make_error_code(FileReadErrc::not_regular_file));
    }
    // O_NONBLOCK: a FIFO swapped in since the look must not block the open itself.
    UniqueFd file(::openat(fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) return std::unexpected(failure_at(fd(), name, errno));
    // The name may have changed hands since the first look, so the kind is checked again on the
    // descriptor, which can no longer change.
    if (::fstat(file.get(), &info) != 0) return std::unexpected(os_error(errno));
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(S_ISDIR(info.st_mode) ? os_error(EISDIR) : make_error_code(FileReadErrc::not_regular_file));
    }
    // O_NONBLOCK served only the open; callers get a descriptor with ordinary blocking reads.
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

bool NoFollowDir::is_locked_for_write(const std::string& name) const {
    // A missing entry gives an empty optional, which compares unequal to S_IFREG, so it counts as
    // not locked.
    if (entry_type(name) != S_IFREG) return false;
    const UniqueFd file(::openat(fd(), name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    return !file && is_lock_or_permission_errno(errno);
}

std::optional<mode_t> NoFollowDir::entry_type(const std::string& name) const {
    struct stat info {};
    if (::fstatat(fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return info.st_mode & S_IFMT;
}

Result<void> NoFollowDir::remove_if_link(const std::string& name) const {
    if (entry_type(name) != S_IFLNK) return {};
    // ENOENT means someone else removed the link first, which is the wanted outcome and no
    // failure.
    if (::unlinkat(fd(), name.c_str(), 0) != 0 && errno != ENOENT)
        return fail(command_error_from_errno(errno));
    return {};
}

Result<std::vector<std::string>> NoFollowDir::entry_names() const {
    std::vector<std::string> names;
    for (auto& entry : KESTROVA_TRY(entries())) names.push_back(std::move(entry.name));
    return names;
}

Result<std::vector<NoFollowDir::Entry>> NoFollowDir::entries() const {
    // A descriptor of its own: the listing moves its offset, and closedir closes it.
    const int listing_fd = ::openat(fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0) return fail(command_error_from_errno(errno));
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listing_fd));
    // fdopendir takes over the descriptor only on success, so a failure must close it here. The
    // errno is saved first because close may change it.
    if (!dir) {
        const int err = errno;
        ::close(listing_fd);
        return fail(command_error_from_errno(err));
    }
    std::vector<Entry> found;
    for (;;) {
        // readdir answers null both at the end and on an error, and only errno tells them apart,
        // so it has to be cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return fail(command_error_from_errno(errno));
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        mode_t type = DTTOIF(entry->d_type);
        // Some file systems do not report a type in the listing, so the entry is then looked up
        // itself, at the cost of one more call.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(fd(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;
                return fail(command_error_from_errno(errno));
            }
            type = info.st_mode & S_IFMT;
        }
        // The name is copied because the next readdir may overwrite the entry it points into.
        found.push_back({std::string(name), type});
    }
    return found;
}

std::string entry_name_ignore_case(const NoFollowDir& folder, const std::string& name, mode_t type) {
    // The exact spelling wins whatever its type, so a wrong kind of entry surfaces as an error in
    // the act that follows.
    if (folder.entry_type(name)) return name;
    const auto names = folder.entry_names();
    if (!names) return name;
    for (const auto& other : *names) {
        if (other.size() != name.size() || !ascii_iequals(other, name)) continue;
        const auto found = folder.entry_type(other);
        // Asked for a folder "wtf", a folder "WTF" is answered, but a regular file "WTF" is passed
        // over and the search goes on.
        if (found == type || found == S_IFLNK) return other;
    }
    return name;
}

// Unlike entry_name_ignore_case, the exact spelling has no precedence: with "Config.txt" listed
// before "config.txt", asking for "config.txt" answers "Config.txt".
std::string file_name_ignore_case(const std::vector<NoFollowDir::Entry>& entries, std::string_view name) {
    for (const auto& entry : entries) {
        if (entry.type == S_IFREG && entry.name.size() == name.size() && ascii_iequals(entry.name, name)) {
            return entry.name;
        }
    }
    return std::string(name);
}

std::string file_name_ignore_case(const NoFollowDir& folder, std::string_view name) {
    const auto entries = folder.entries();
    if (!entries) return std::string(name);
    return file_name_ignore_case(*entries, name);
}

Result<void> copy_file_to(int source, const NoFollowDir& to, const std::string& name) {
    struct stat info {};
    // The mode comes from the open descriptor, not the name, so it belongs to the same file as the
    // bytes. Those are read from the descriptor's current offset, so `source` should be at its
    // start.
    if (::fstat(source, &info) != 0) return fail(command_error_from_errno(errno));
    return to.replace_file(name, source, info.st_mode);
}

// Recurses in turn with copy_entry_between. A new folder gets the default mode under the umask,
// not the source folder's bits, and an existing one is merged into. The first failure ends the
// copy and leaves what was already copied.
Result<void> copy_folder_to(const NoFollowDir& source, const NoFollowDir& to, const std::string& name) {
    const auto folder = KESTROVA_TRY(to.child_dir(name));
    for (const auto& entry : KESTROVA_TRY(source.entry_names())) {
        const auto type = source.entry_type(entry);
        // Links, FIFOs, devices and entries that have vanished since the listing match neither
        // type and are skipped.
        if (type == S_IFDIR || type == S_IFREG) KESTROVA_TRY_VOID(copy_entry_between(source, entry, folder, entry));
    }
    return {};
}

Result<void> copy_entry_between(const NoFollowDir& from, const std::string& name, const NoFollowDir& to,
                                const std::string& to_name) {
    // Everything that is not a folder goes to open_regular, which supplies the error for a link, a
    // missing entry or a special file.
    if (from.entry_type(name) == S_IFDIR) {
        auto folder = from.open_child(name, MissingFolder::Fail);
        if (!folder) return fail(walk_error(folder.error(), from.path_of(name), "copy"));
        return copy_folder_to(*folder, to, to_name);
    }
    auto file = from.open_regular(name);
    if (!file) return fail(walk_error(file.error(), from.path_of(name), "copy"));
    return copy_file_to(file->get(), to, to_name);
}

// Purely lexical, with no look at the disk. "/g/x/WTF/a" below "/g/x" gives "WTF" and "a"; equal
// paths give an empty list, which callers must tell apart from no answer at all.
std::optional<std::vector<std::string>> components_below(const fs::path& path, const fs::path& base) {
    if (has_parent_dir_component(path) || has_parent_dir_component(base) || !is_same_or_below(path, base))
        return std::nullopt;
    std::vector<std::string> parts;
    for (const auto& part : path.lexically_relative(base)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        parts.push_back(part.native());
    }
    return parts;
}

fs::path nearest_existing_folder(fs::path path) {
    struct stat info {};
    // A file in the way is climbed past like a missing entry. With only "/a" present, "/a/b/c"
    // gives "/a". The root has no relative part and ends the climb, and a relative "x/y" with
    // neither part present shrinks to nothing, answered as ".".
    while (path.has_relative_path() && !(::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)))
        path = path.parent_path();
    return path.empty() ? fs::path(".") : path;
}

}  // namespace kestrova
