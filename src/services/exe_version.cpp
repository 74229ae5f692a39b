/*
 * Decides whether a path names a World of Warcraft executable and, if so, reads its version text.
 * The file is mapped read-only and searched for resource keys as raw UTF-16LE bytes, without
 * parsing the executable's structure. The text after each key is decoded to UTF-8; two of the
 * texts identify the game and the other two supply the version. A path that fails a check gives an
 * empty optional, while a failure to open or map the file is returned as an error.
 */
#include "services/exe_version.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/unique_fd.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// Bounds the text read after a key to 200 bytes, so data without a zero unit cannot run on to the
// end of the file.
constexpr std::size_t kMaxUnits = 100;

// Right for ASCII alone: each byte gets a zero high byte, so "File" becomes the eight bytes F 0 i
// 0 l 0 e 0.
std::string utf16le_bytes(std::string_view ascii) {
    std::string out;
    out.reserve(ascii.size() * 2);
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// Writes one to four bytes by the size of the code point: U+00E9 takes the second branch and
// becomes C3 A9. The caller must not pass a surrogate, which the third branch would encode as it
// stands.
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
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra step of i keeps the low half from being decoded again as a lone
            // one.
            append_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // A half without its partner becomes the replacement character, so the output stays
            // valid UTF-8. This also covers a pair split by the kMaxUnits limit.
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

// A read-only mapping of a whole file; the game executable is tens of MB and is only scanned.
class MappedFile {
public:
    static Result<MappedFile> open(const fs::path& path) {
        const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) return fail(command_error_from_errno(errno));
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0) return fail(command_error_from_errno(errno));
        MappedFile file;
        file.m_size = static_cast<std::size_t>(info.st_size);
        // mmap refuses a length of zero, so an empty file keeps a null pointer and bytes() gives
        // an empty view. The mapping stays valid after fd closes on return.
        if (file.m_size > 0) {
            void* data = ::mmap(nullptr, file.m_size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
            if (data == MAP_FAILED) return fail(command_error_from_errno(errno));
            file.m_data = data;
        }
        return file;
    }
    // Clearing the source pointer leaves one owner, so munmap runs once for the mapping.
    MappedFile(MappedFile&& other) noexcept : m_data(other.m_data), m_size(other.m_size) { other.m_data = nullptr; }
    MappedFile& operator=(MappedFile&&) = delete;
    ~MappedFile() {
        if (m_data != nullptr) ::munmap(m_data, m_size);
    }
    std::string_view bytes() const {
        return m_data == nullptr ? std::string_view() : std::string_view(static_cast<const char*>(m_data), m_size);
    }

private:
    MappedFile() = default;
    void* m_data = nullptr;
    std::size_t m_size = 0;
};

bool is_existing_regular_file(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string read_pe_version_string(std::string_view data, std::string_view key) {
    const auto needle = utf16le_bytes(key);
    const auto found = data.find(needle);
    if (found == std::string_view::npos) return {};
    // Units are counted from the end of the match, which may lie at an odd offset. Steps of two
    // bytes from there stay aligned with the key's own units.
    std::size_t pos = found + needle.size();
    // Reads two bytes without a range check, so both loops below test pos + 1 first. The unsigned
    // casts keep a byte of 0x80 or more from being sign-extended into the other half.
    auto unit_at = [&](std::size_t at) {
        return static_cast<char16_t>(static_cast<unsigned char>(data[at]) |
                                     (static_cast<unsigned char>(data[at + 1]) << 8));
    };
    while (pos + 1 < data.size() && unit_at(pos) == 0) pos += 2;
    std::vector<char16_t> units;
    while (pos + 1 < data.size() && units.size() < kMaxUnits) {
        const char16_t unit = unit_at(pos);
        if (unit == 0) break;
        units.push_back(unit);
        pos += 2;
    }
    return std::string(trim_unicode_whitespace(decode_utf16(units)));
}

bool mentions_world_of_warcraft(std::string_view text) {
    return ascii_lowercase(text).find("world of warcraft") != std::string::npos;
}

// Spaces inside the text stay: "3, 3, 5" becomes "3. 3. 5".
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
    // The extension must be valid UTF-8 and match in either case, so "Wow.EXE" passes. The stat
    // check comes before the open, which would block on a FIFO without a writer.
    if (!is_existing_regular_file(path) || !is_valid_utf8(extension) || !ascii_iequals(extension, ".exe")) return none;

    const auto file = KESTROVA_TRY(MappedFile::open(path));
    const auto bytes = file.bytes();
    std::array<std::string, 4> texts;
    constexpr std::array<std::string_view, 4> kKeys = {"ProductName", "FileDescription", "ProductVersion", "FileVersion"};
    // Without the MZ signature the texts stay empty, and the name check below then returns
    // nothing.
    if (bytes.size() >= 2 && bytes.starts_with("MZ")) {
        for (std::size_t i = 0; i < kKeys.size(); ++i) texts[i] = read_pe_version_string(bytes, kKeys[i]);
    }
    if (!mentions_world_of_warcraft(texts[0]) && !mentions_world_of_warcraft(texts[1])) return none;

    if (!path.has_parent_path()) return none;
    const auto folder = path.parent_path();
    if (!find_child_dir_ignore_case(folder, "Data") && !find_child_dir_ignore_case(folder, "Interface") &&
        !find_child_dir_ignore_case(folder, "WTF")) {
        return none;
    }
    // ProductVersion wins; FileVersion is the fallback when the first is missing or blank.
    if (auto version = clean_version_text(texts[2])) return version;
    return clean_version_text(texts[3]);
}

}  // namespace kestrova
