#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/file_helpers.hpp"
#include "core/result.hpp"
#include "core/unique_fd.hpp"

namespace kestrova {

// "Refusing to <act> through a symbolic link: <path>" (IO_ERROR).
CommandError through_link_error(std::string_view act, const std::filesystem::path& path);
// through_link_error("write", path).
CommandError write_through_link_error(const std::filesystem::path& path);

// The error a walk answers when a symbolic link stands where it wanted a folder or file (ELOOP).
std::error_code link_in_the_way();

// A walk's OS error as a CommandError: a link in the way is through_link_error(act, path), the
// rest command_error_from_io.
CommandError walk_error(const std::error_code& error, const std::filesystem::path& path,
                        std::string_view act = "write");

enum class MissingFolder { Create, Fail };

// The owner bits a permission repair adds: the write bit alone, or read and write plus search on
// folders and on files executable for anyone (as "chmod u+rwX").
enum class OwnerBits { Write, ReadWriteSearch };

// A folder held open by descriptor, below which everything is reached relative to that descriptor
// and never through a symbolic link: a link planted in a game folder (or swapped in while we work)
// is refused, so nothing is created or written outside the folder the walk began in.
class NoFollowDir {
  public:
    template <typename T>
    using Walked = std::expected<T, std::error_code>;

    // The base is opened as named: links in its own path are the caller's choice; only what lies
    // below it is guarded.
    static Result<NoFollowDir> open(const std::filesystem::path& base);
    static Walked<NoFollowDir> open_base(const std::filesystem::path& base);
    // The base only when the folder opened is the one its canonical path names: a link swapped into
    // the base's own path since it was resolved answers link_in_the_way().
    static Walked<NoFollowDir> open_canonical(const std::filesystem::path& canonical_base);

    // The child folder `name`, created (0777 before the umask) when missing and asked for. A link
    // there answers link_in_the_way(); a file there ENOTDIR.
    Walked<NoFollowDir> open_child(const std::string& name, MissingFolder missing) const;
    // open_child for each component in turn.
    Walked<NoFollowDir> walk(const std::vector<std::string>& components, MissingFolder missing) const;

    // The folder `canonical` names, reached from the folder `canonical_root` names (opened as
    // open_canonical does) down through its components, never through a link.
    static Walked<NoFollowDir> open_below(const std::filesystem::path& canonical_root,
                                          const std::filesystem::path& canonical, MissingFolder missing);

    // open_child / walk creating what is missing, with their errors as walk_error.
    Result<NoFollowDir> child_dir(const std::string& name) const;
    Result<NoFollowDir> descend(const std::vector<std::string>& components) const;

    // Replaces `name` with `bytes`, durably: a hidden temporary sibling created exclusively is
    // written, fsynced and renamed over `name`. A link at `name` is replaced, never followed. A new
    // file gets `mode` (0666 before the umask when none is given); an existing regular file keeps
    // its permission bits unless `mode` is given. On failure the temporary file is removed.
    std::error_code write_file(const std::string& name, std::string_view bytes,
                               std::optional<mode_t> mode = std::nullopt) const;

    // write_file, except that a link at `name` is refused (write_through_link_error), never replaced
    // or followed; failures as CommandErrors.
    Result<void> write_regular_file(const std::string& name, std::string_view bytes) const;

    // Replaces `name` with the bytes of `source` (a readable regular file's descriptor) and the
    // permission bits `mode`, through a temporary sibling as write_file does. A link at `name` is
    // refused, never written through; on failure `name` is as it was.
    Result<void> replace_file(const std::string& name, int source, mode_t mode) const;

    // Adds the owner-write bit to `name` when it is a regular file or a folder (a link is left
    // alone); failures are ignored.
    void make_writable(const std::string& name) const;

    // Adds `bits` to `name` when it is a regular file or a folder, then, with Recursive::Yes, to
    // everything below a folder (each folder before it is opened, so a folder the owner could not
    // read or search is entered). Links are neither followed nor changed; failures are ignored.
    void add_owner_bits(const std::string& name, OwnerBits bits, Recursive recursive) const;
    // add_owner_bits for this folder itself and, with Recursive::Yes, everything below it.
    void add_own_owner_bits(OwnerBits bits, Recursive recursive) const;

    // The regular file `name` opened for reading, without following a link there and without
    // blocking on a FIFO: a link answers link_in_the_way(), another kind EISDIR or EINVAL.
    Walked<UniqueFd> open_regular(const std::string& name) const;

    // `name` is a regular file (its own type: a link is none) that cannot be opened for reading and
    // writing for a lock or permission reason (is_lock_or_permission_errno). The open never
    // creates, truncates, follows a link or blocks on a FIFO swapped in since the look.
    bool is_locked_for_write(const std::string& name) const;

    // The entry's own type bits (S_IFMT, links not followed), or nothing when it does not exist.
    std::optional<mode_t> entry_type(const std::string& name) const;
    // Removes `name` when it is a symbolic link (the link itself); anything else is left alone.
    Result<void> remove_if_link(const std::string& name) const;
    // The entry names, "." and ".." left out, in listing order.
    Result<std::vector<std::string>> entry_names() const;
    struct Entry {
        std::string name;
        mode_t type;  // the entry's own type bits (S_IFMT): a link is S_IFLNK
    };
    // The entries with their own types, in listing order; an entry gone before its type was read is
    // left out, any other failure to read one fails the listing.
    Result<std::vector<Entry>> entries() const;

    int fd() const { return m_fd.get(); }
    // The folder's path as walked, for error texts.
    std::filesystem::path path() const;
    std::filesystem::path path_of(const std::string& name) const { return path() / name; }

  private:
    // Each folder keeps only its own name and shares its parent's, so a deep walk (or a deep tree
    // held open level by level) costs memory by its names, never a whole path per level.
    struct Where {
        std::shared_ptr<const Where> parent;
        std::filesystem::path name;  // the base's whole path at the top
    };
    NoFollowDir(UniqueFd fd, std::shared_ptr<const Where> where) : m_fd(std::move(fd)), m_where(std::move(where)) {}

    UniqueFd m_fd;
    std::shared_ptr<const Where> m_where;
};

// The entry of `folder` an act on `name` means: the one spelled so when anything of that name is
// there, else one spelled in another ASCII case that is of type `type` or a link (which the act
// then refuses, never follows), else `name`; so an act never makes a "wtf" beside "WTF".
std::string entry_name_ignore_case(const NoFollowDir& folder, const std::string& name, mode_t type);

// The first regular file (its own type: a link is none) of `entries` named `name` ignoring ASCII
// case, in listing order, else `name` as given.
std::string file_name_ignore_case(const std::vector<NoFollowDir::Entry>& entries, std::string_view name);
// The same over the folder's listing; a listing that cannot be read answers `name`.
std::string file_name_ignore_case(const NoFollowDir& folder, std::string_view name);

// Copies the entry `name` of `from` (a regular file, or a folder with everything below it) to
// `to_name` in `to`, reading and writing only through descriptors: a link at `name` is refused,
// links inside a folder are passed over (following one could copy a folder from outside the game
// into it, or loop for ever), and every file lands as replace_file does.
Result<void> copy_entry_between(const NoFollowDir& from, const std::string& name, const NoFollowDir& to,
                                const std::string& to_name);
// The regular file open as `source` copied to `name` in `to` with its permission bits.
Result<void> copy_file_to(int source, const NoFollowDir& to, const std::string& name);
// Creates `name` in `to` (when missing) and copies everything below `source` into it.
Result<void> copy_folder_to(const NoFollowDir& source, const NoFollowDir& to, const std::string& name);

// The components of `path` below `base` ("." and empty ones left out), or nothing when `path` is
// not `base` or below it component by component, or either holds "..".
std::optional<std::vector<std::string>> components_below(const std::filesystem::path& path,
                                                         const std::filesystem::path& base);

// The nearest folder at or above `path` that exists (links followed): where a walk that creates
// what is missing below it begins.
std::filesystem::path nearest_existing_folder(std::filesystem::path path);

}  // namespace kestrova
