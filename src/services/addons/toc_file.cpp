/*
 * Reads tags out of an addon's .toc text and rewrites its version line. The functions ending in
 * _in work on text alone and share toc_lines; the read commands feed them from a guarded,
 * size-bounded read that may drop the tail of a long file. update_toc_version takes another path:
 * it needs the complete file, because what it reads is what it writes back.
 */
#include "services/addons/toc_file.hpp"

#include <algorithm>

#include "core/file_helpers.hpp"
#include "core/file_read.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "services/addons/user_files.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kVersionTag = "## Version:";
constexpr std::string_view kTitleTag = "## Title:";

// The tag must open the line, in exactly this case. The answer is a view into text, which
// with_toc_version relies on to find the line's offset.
std::optional<std::string_view> first_line_with(std::string_view text, std::string_view tag) {
    for (auto line : toc_lines(text)) {
        if (line.starts_with(tag)) return line;
    }
    return std::nullopt;
}

// Code points of valid UTF-8 text, each as its bytes.
std::vector<std::string_view> code_points(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte alone gives the length: 0x41 is one byte, 0xC3 two, 0xE2 three, 0xF0 four.
        // The text has to be valid UTF-8 already, as continuation bytes are not checked.
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        length = std::min(length, text.size() - i);
        out.push_back(text.substr(i, length));
        i += length;
    }
    return out;
}

bool is_one_of(std::string_view c, std::string_view set) {
    return c.size() == 1 && set.find(c[0]) != std::string_view::npos;
}

// Bytes from 0x80 up pass, so letters outside ASCII are allowed; tab, CR and LF are refused.
bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// The last component of the path as the page wrote it; a trailing slash does not hide it.
std::optional<std::string> last_component(const fs::path& path) {
    // For "/x/Foo/" filename() is empty and the parent path "/x/Foo" gives "Foo"; the path "/"
    // gives nothing.
    auto name = path.filename();
    if (name.empty()) name = path.parent_path().filename();
    if (name.empty() || name == "/" || !is_valid_utf8(name.native())) return std::nullopt;
    return name.native();
}

// The page's .toc, guarded, then opened from the guard's root by descriptor.
Result<std::string> read_user_toc_text(std::string_view toc_file_path, const ReadSeams& seams) {
    const auto guarded = KESTROVA_TRY(guard_user_path(toc_file_path));
    if (seams.after_check) seams.after_check();
    const auto file = open_guarded_file(guarded);
    if (!file) return fail(walk_error(file.error(), guarded.path, "read"));
    return read_toc_text(file->get());
}

}  // namespace

std::vector<std::string_view> toc_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // Text after the last "\n" counts as a line even when empty: "a\r\nb\n" gives "a", "b" and "",
    // and empty text gives one empty line. A "\r" at the very end, with no "\n" after it, stays in
    // its line.
    for (;;) {
        const auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

std::optional<std::string> toc_version_in(std::string_view text) {
    const auto line = first_line_with(text, kVersionTag);
    if (!line) return std::nullopt;
    const auto value = trim_unicode_whitespace(line->substr(kVersionTag.size()));
    if (value.empty()) return std::nullopt;
    return std::string(value);
}

Result<std::string> read_toc_text(int toc) {
    // One byte more than the limit is asked for, so that a file of exactly kTocReadLimit bytes can
    // be told from a longer one and is kept whole.
    auto bytes = read_open_file(toc, kTocReadLimit + 1, OverLimit::KeepPrefix);
    if (!bytes) return fail(command_error_from_io(bytes.error()));
    if (bytes->size() > kTocReadLimit) {
        // A line cut at the bound (and a character cut inside it) is no line of the file.
        const auto last_line_end = bytes->rfind('\n', kTocReadLimit - 1);
        bytes->resize(last_line_end == std::string::npos ? 0 : last_line_end + 1);
    }
    return require_utf8_text(std::move(*bytes));
}

// Works on code points, not bytes, because the colour escape is skipped by a count of characters.
// Example: in "|cff00ff00Foo|r" the first ten are skipped, "Foo" is copied and "|r" is dropped.
std::string strip_ui_escapes(std::string_view text) {
    const auto cs = code_points(text);
    const std::size_t n = cs.size();
    std::string out;
    std::size_t i = 0;
    while (i < n) {
        if (cs[i] != "|" || i + 1 == n) {
            out.append(cs[i++]);
            continue;
        }
        const auto x = cs[i + 1];
        if (is_one_of(x, "cC")) {
            // The bar, the letter and eight more characters make ten; the eight are not checked to
            // be hex digits. With fewer left the bar is kept as plain text.
            if (n - i >= 10) {
                i += 10;
            } else {
                out.push_back('|');
                ++i;
            }
        } else if (is_one_of(x, "rR")) {
            i += 2;
        } else if (is_one_of(x, "HhTtAa")) {
            std::size_t close = i + 2;
            while (close < n && cs[close] != "|") ++close;
            // No closing bar: the opening one is ordinary text, and the scan goes on with the
            // letter after it.
            if (close == n) {
                out.push_back('|');
                ++i;
                continue;
            }
            i = close + 1;
            // The letter after the closing bar belongs to the escape and goes with it, so
            // "|TIcon:16|tFoo" leaves "Foo".
            if (i < n && is_one_of(cs[i], "AHTaht")) ++i;
        } else {
            out.push_back('|');
            ++i;
        }
    }
    return out;
}

std::optional<std::string> toc_title_in(std::string_view text) {
    const auto line = first_line_with(text, kTitleTag);
    if (!line) return std::nullopt;
    // Trimmed again after the escapes are gone, since they can hide spaces: "|cff00ff00 Foo|r"
    // becomes " Foo" first. The copy into a string has to happen in this statement, while the
    // stripped temporary that the trimmed view points into still lives.
    const auto title = std::string(
        trim_unicode_whitespace(strip_ui_escapes(trim_unicode_whitespace(line->substr(kTitleTag.size())))));
    if (title.empty()) return std::nullopt;
    return title;
}

std::vector<std::string> toc_dependencies_in(std::string_view text) {
    std::vector<std::string> names;
    for (auto line : toc_lines(text)) {
        if (!line.starts_with("## OptionalDeps:") && !line.starts_with("## LoadOnDemand:")) continue;
        // Both tags are 16 characters long, colon included; a tag of another length would need its
        // own offset.
        auto rest = line.substr(16);
        // The last piece ends at rest.size(), which moves start one past it and ends the loop. "A,
        // ,B" gives A and B; a name listed twice is kept twice.
        for (std::size_t start = 0; start <= rest.size();) {
            auto end = rest.find(',', start);
            if (end == std::string_view::npos) end = rest.size();
            const auto piece = trim_unicode_whitespace(rest.substr(start, end - start));
            if (!piece.empty()) names.emplace_back(piece);
            start = end + 1;
        }
    }
    return names;
}

std::string with_toc_version(std::string_view text, std::string_view version) {
    const std::string new_line = std::string(kVersionTag) + " " + std::string(version);
    if (const auto line = first_line_with(text, kVersionTag)) {
        // The line is a view into `text`: replace it where it stands, not where its text first occurs.
        const auto at = static_cast<std::size_t>(line->data() - text.data());
        std::string out(text);
        // The view ends before the line end, so a CR LF or LF after it stays as it was.
        out.replace(at, line->size(), new_line);
        return out;
    }
    return std::string(text) + "\r\n" + new_line;
}

Result<std::optional<std::string>> read_toc_title(std::string_view toc_file_path, const ReadSeams& seams) {
    return toc_title_in(KESTROVA_TRY(read_user_toc_text(toc_file_path, seams)));
}

Result<std::optional<std::string>> read_toc_version(std::string_view toc_file_path, const ReadSeams& seams) {
    return toc_version_in(KESTROVA_TRY(read_user_toc_text(toc_file_path, seams)));
}

Result<std::vector<std::string>> read_toc_dependencies(std::string_view toc_file_path, const ReadSeams& seams) {
    return toc_dependencies_in(KESTROVA_TRY(read_user_toc_text(toc_file_path, seams)));
}

Result<void> update_toc_version(std::string_view addon_path, std::string_view version,
                                const FileWriterSeams& seams, const std::function<void()>& after_check) {
    const auto guarded = KESTROVA_TRY(guard_user_path(addon_path));
    // The name comes from the path as given, not from the canonical one, so a folder reached
    // through a link is matched by the name the page used.
    const auto name = last_component(guarded.path);
    if (!name) return fail("INVALID_PATH", "Invalid addon folder.");
    if (has_control_character(version)) return fail("INVALID_VERSION", "Invalid version.");
    const auto toc_name = *name + ".toc";
    // An existing file that differs only in case is the one updated; otherwise the exact name is
    // tried. The read must succeed before anything is written.
    const auto toc =
        find_child_file_ignore_case(guarded.canonical, toc_name).value_or(guarded.canonical / toc_name);
    if (after_check) after_check();
    // The permission change and the read go by descriptor from the guard's root, as the write does.
    add_guarded_owner_bits(guarded.root, toc, OwnerBits::Write, Recursive::No);
    // Whole or not at all: a cut text written back would lose the rest of the file.
    auto bytes = KESTROVA_TRY(read_guarded_file({toc, toc, guarded.root}, kTocReadLimit));
    // Checked before the write, so a file that is not UTF-8 is answered with an error and its
    // contents stay untouched.
    const auto text = KESTROVA_TRY(require_utf8_text(std::move(bytes)));
    return write_guarded_file(guarded.root, toc, with_toc_version(text, version), seams);
}

}  // namespace kestrova
