#include "services/game/exe_version.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_helpers.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxUnits = 100;

std::string utf16le_bytes(std::string_view ascii) {
    std::string out;
    out.reserve(ascii.size() * 2);
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string decode_utf16(const std::vector<char16_t>& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

// Little-endian units from the start until a zero unit, the end or 100 units; decoded and trimmed.
std::string decode_version_units(std::string_view data) {
    std::vector<char16_t> units;
    for (std::size_t pos = 0; pos + 1 < data.size() && units.size() < kMaxUnits; pos += 2) {
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(data[pos]) |
                                                (static_cast<unsigned char>(data[pos + 1]) << 8));
        if (unit == 0) break;
        units.push_back(unit);
    }
    return std::string(trim_unicode_whitespace(decode_utf16(units)));
}

// An executable read in bounded windows with pread. A mapping would turn a file truncated during
// the scan into SIGBUS; pread just sees the shorter file. Memory stays at one window.
class ExeFile {
  public:
    // Nothing when the path is no regular file once opened (a FIFO must not block the open).
    static Result<std::optional<ExeFile>> open(const fs::path& path) {
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!fd) return fail(command_error_from_errno(errno));
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0) return fail(command_error_from_errno(errno));
        if (!S_ISREG(info.st_mode)) return std::optional<ExeFile>();
        return std::optional<ExeFile>(ExeFile(std::move(fd), static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0))));
    }

    // Up to `length` bytes at `offset`; fewer at the end of the file (also when it shrank meanwhile).
    Result<std::string> read_at(std::uint64_t offset, std::size_t length) const {
        std::string bytes(length, '\0');
        std::size_t got = 0;
        while (got < length) {
            const auto n = ::pread(m_fd.get(), bytes.data() + got, length - got, static_cast<off_t>(offset + got));
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail(command_error_from_errno(errno));
            }
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    }

    // The first offset of each needle, scanning forward from 0 in windows that overlap by the
    // longest needle so no occurrence across a window edge is missed. Only the size seen at open
    // is scanned, and at most kMaxScanned bytes of it: a file growing meanwhile, or a huge file
    // posing as the game, cannot keep the scan going.
    Result<std::vector<std::optional<std::uint64_t>>> find_first(const std::vector<std::string>& needles) const {
        std::vector<std::optional<std::uint64_t>> found(needles.size());
        std::size_t overlap = 0;
        for (const auto& needle : needles) overlap = std::max(overlap, needle.size());
        const std::uint64_t end = std::min(m_size, kMaxScanned);
        for (std::uint64_t start = 0; start < end; start += kWindow) {
            const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow + overlap, end - start));
            const auto window = KESTROVA_TRY(read_at(start, length));
            bool all_found = true;
            for (std::size_t i = 0; i < needles.size(); ++i) {
                if (found[i]) continue;
                if (const auto at = window.find(needles[i]); at != std::string::npos) {
                    found[i] = start + at;
                } else {
                    all_found = false;
                }
            }
            if (all_found || window.size() < length) break;
        }
        return found;
    }

    // The version units after a key ending at `offset`: zero units skipped, then what
    // decode_version_units reads. The padding may be long, so it is skipped window by window,
    // but not past the scanned part of the file.
    Result<std::string> version_text_at(std::uint64_t offset) const {
        for (;;) {
            const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, kMaxScanned - std::min(offset, kMaxScanned)));
            if (wanted < 2) return std::string();
            const auto window = KESTROVA_TRY(read_at(offset, wanted));
            std::size_t pos = 0;
            while (pos + 1 < window.size() && window[pos] == '\0' && window[pos + 1] == '\0') pos += 2;
            if (pos + 1 < window.size()) {
                const auto units = KESTROVA_TRY(read_at(offset + pos, kMaxUnits * 2));
                return decode_version_units(units);
            }
            if (window.size() < wanted) return std::string();
            offset += pos;
        }
    }

    Result<bool> starts_with_mz() const {
        char head[2] = {};
        const auto n = ::pread(m_fd.get(), head, sizeof head, 0);
        if (n < 0) return fail(command_error_from_errno(errno));
        return n == 2 && head[0] == 'M' && head[1] == 'Z';
    }

  private:
    static constexpr std::size_t kWindow = std::size_t{1} << 20;
    // Game clients are tens of megabytes, their version resource inside them.
    static constexpr std::uint64_t kMaxScanned = std::uint64_t{128} << 20;

    ExeFile(UniqueFd fd, std::uint64_t size) : m_fd(std::move(fd)), m_size(size) {}

    UniqueFd m_fd;
    std::uint64_t m_size = 0;
};

}  // namespace

std::string read_pe_version_string(std::string_view data, std::string_view key) {
    const auto needle = utf16le_bytes(key);
    const auto found = data.find(needle);
    if (found == std::string_view::npos) return {};
    std::size_t pos = found + needle.size();
    while (pos + 1 < data.size() && data[pos] == '\0' && data[pos + 1] == '\0') pos += 2;
    return decode_version_units(data.substr(std::min(pos, data.size())));
}

bool mentions_world_of_warcraft(std::string_view text) {
    return ascii_lowercase(text).find("world of warcraft") != std::string::npos;
}

std::optional<std::string> clean_version_text(std::string_view text) {
    std::string replaced(text);
    for (char& c : replaced) {
        if (c == ',') c = '.';
    }
    std::string cleaned(trim_unicode_whitespace(replaced));
    if (cleaned.empty()) return std::nullopt;
    return cleaned;
}

Result<std::optional<std::string>> check_wow_version(std::string_view text) {
    const auto none = std::optional<std::string>();
    // Relative text would resolve against the working folder: such a path is no game executable.
    auto validated = validate_user_path(text);
    if (!validated) return none;
    const fs::path path(*validated);
    const auto extension = path.extension().native();
    if (!is_regular_file_following_links(path) || !is_valid_utf8(extension) || !ascii_iequals(extension, ".exe")) return none;

    const auto file = KESTROVA_TRY(ExeFile::open(path));
    if (!file) return none;
    std::array<std::string, 4> texts;
    constexpr std::array<std::string_view, 4> kKeys = {"ProductName", "FileDescription", "ProductVersion", "FileVersion"};
    if (KESTROVA_TRY(file->starts_with_mz())) {
        std::vector<std::string> needles;
        for (const auto key : kKeys) needles.push_back(utf16le_bytes(key));
        const auto found = KESTROVA_TRY(file->find_first(needles));
        for (std::size_t i = 0; i < kKeys.size(); ++i) {
            if (found[i]) texts[i] = KESTROVA_TRY(file->version_text_at(*found[i] + needles[i].size()));
        }
    }
    if (!mentions_world_of_warcraft(texts[0]) && !mentions_world_of_warcraft(texts[1])) return none;

    if (!path.has_parent_path()) return none;
    const auto folder = path.parent_path();
    if (!find_child_dir_ignore_case(folder, "Data") && !find_child_dir_ignore_case(folder, "Interface") &&
        !find_child_dir_ignore_case(folder, "WTF")) {
        return none;
    }
    if (auto version = clean_version_text(texts[2])) return version;
    return clean_version_text(texts[3]);
}

}  // namespace kestrova
