#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "services/addons/file_writer.hpp"
#include "services/addons/user_files.hpp"

namespace kestrova {

// Lines split at "\n", a "\r" before it dropped: LF and CR LF files read alike.
std::vector<std::string_view> toc_lines(std::string_view text);

// The value of the first "## Version:" line, trimmed; nothing when that line is empty or missing.
std::optional<std::string> toc_version_in(std::string_view text);

// A .toc is a few KiB; an addon's file of hundreds of MB must not fill memory.
inline constexpr std::size_t kTocReadLimit = std::size_t{1} << 20;

// The .toc's text for reading its tags, from the regular file open as `toc`: its first
// kTocReadLimit bytes, cut after the last whole line when the file is longer.
Result<std::string> read_toc_text(int toc);

// Removes the game's colour (|cAARRGGBB, |r) and link/texture/atlas (|H..|h, |T..|t, |A..|a) escapes.
std::string strip_ui_escapes(std::string_view text);
// The first "## Title:" line without its tag and escapes; nothing when empty.
std::optional<std::string> toc_title_in(std::string_view text);

// The names of every "## OptionalDeps:" and "## LoadOnDemand:" line, trimmed, empties dropped.
std::vector<std::string> toc_dependencies_in(std::string_view text);

// The text with its first "## Version:" line replaced in place (line ends kept), or a CR LF
// version line appended when there is none.
std::string with_toc_version(std::string_view text, std::string_view version);

// Commands over page-supplied paths (guarded). The .toc is read through a descriptor reached from
// the guard's root, never through a link below it; `seams.after_check` runs between the guard and
// the read.
Result<std::optional<std::string>> read_toc_title(std::string_view toc_file_path, const ReadSeams& seams = {});
Result<std::optional<std::string>> read_toc_version(std::string_view toc_file_path, const ReadSeams& seams = {});
Result<std::vector<std::string>> read_toc_dependencies(std::string_view toc_file_path, const ReadSeams& seams = {});
// Refuses a version holding control characters ("INVALID_VERSION"): it would break the line. The
// permission change, the read and the write go from the guard's root by descriptor; `after_check`
// runs between the guard and them.
Result<void> update_toc_version(std::string_view addon_path, std::string_view version,
                                const FileWriterSeams& seams = {}, const std::function<void()>& after_check = {});

}  // namespace kestrova
