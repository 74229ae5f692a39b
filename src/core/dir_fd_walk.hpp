#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/unique_fd.hpp"

namespace kestrova {

// "Refusing to write through a symbolic link: <path>" (IO_ERROR).
CommandError write_through_link_error(const std::filesystem::path& path);

// A folder held open by descriptor, below which everything is reached relative to that descriptor
// and never through a symbolic link: a link planted in a game folder (or swapped in while we work)
// is refused, so nothing is created or written outside the folder the walk began in.
class NoFollowDir {
  public:
    // The base is opened as named: links in its own path are the caller's choice; only what lies
    // below it is guarded.
    static Result<NoFollowDir> open(const std::filesystem::path& base);

    // The child folder `name`, created (0777 before the umask) when missing. A link there is refused
    // with write_through_link_error; a file there fails with ENOTDIR.
    Result<NoFollowDir> child_dir(const std::string& name) const;
    // child_dir for each component in turn.
    Result<NoFollowDir> descend(const std::vector<std::string>& components) const;

    // Replaces `name` with the bytes of `source` (a readable regular file's descriptor) and the
    // permission bits `mode`: they go to a hidden temporary sibling created exclusively, which is
    // then renamed over `name`. A link at `name` is refused, never written through; on failure the
    // temporary file is removed and `name` is as it was.
    Result<void> replace_file(const std::string& name, int source, mode_t mode) const;

    // The entry's own type bits (S_IFMT, links not followed), or nothing when it does not exist.
    std::optional<mode_t> entry_type(const std::string& name) const;
    // Removes `name` when it is a symbolic link (the link itself); anything else is left alone.
    Result<void> remove_if_link(const std::string& name) const;
    // The entry names, "." and ".." left out, in listing order.
    Result<std::vector<std::string>> entry_names() const;

    int fd() const { return m_fd.get(); }
    const std::filesystem::path& path() const { return m_path; }

  private:
    NoFollowDir(UniqueFd fd, std::filesystem::path path) : m_fd(std::move(fd)), m_path(std::move(path)) {}

    UniqueFd m_fd;
    std::filesystem::path m_path;  // for error texts only
};

}  // namespace kestrova
