/*
 * Checks, repairs, trims and compares text byte by byte, without locale functions. The UTF-8 half
 * rests on decode_at, which either yields one whole sequence or refuses; its callers differ in
 * whether a refusal ends the scan or is replaced. The ASCII half works on single characters and
 * leaves bytes of 0x80 and above unchanged, so it can run over UTF-8 text without damaging it.
 */
#include "core/text.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace kestrova {
namespace {

// Decodes one UTF-8 sequence at `pos`; answers the code point and its length, or nothing.
struct Decoded {
    char32_t code_point;
    std::size_t length;
};

// `pos` must be below text.size(), since the lead byte is read unchecked. For E2 82 AC the lead
// gives 2, the next byte makes 0x82 and the last 0x20AC, with length 3.
std::optional<Decoded> decode_at(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return Decoded{lead, 1};
    std::size_t length;
    char32_t cp;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    // This must precede the loop, which would otherwise read past the end of a truncated sequence.
    if (pos + length > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    // `minimum` refuses overlong forms: C0 80 decodes to 0, which is below 0x80. Surrogates and
    // values above 0x10FFFF are not valid UTF-8 either.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return Decoded{cp, length};
}

bool is_white_space(char32_t c) {
    static constexpr std::array<char32_t, 25> kWhiteSpace = {
        0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
        0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t w : kWhiteSpace) {
        if (w == c) return true;
    }
    return false;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        auto decoded = decode_at(text, pos);
        if (!decoded) return false;
        pos += decoded->length;
    }
    return true;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto decoded = decode_at(text, begin);
        if (!decoded || !is_white_space(decoded->code_point)) break;
        begin += decoded->length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last sequence.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        auto decoded = decode_at(text, start);
        // The sequence must end exactly at `end`. For a space followed by a stray 0x80 the step
        // back lands on the space, whose length 1 falls short, so both bytes stay.
        if (!decoded || start + decoded->length != end || !is_white_space(decoded->code_point)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        auto decoded = decode_at(bytes, pos);
        if (decoded) {
            out.append(bytes.substr(pos, decoded->length));
            pos += decoded->length;
        } else {
            // Advancing by a single byte lets decoding resume at the next possible lead. A
            // truncated E2 82 therefore yields two replacement characters, and the output can
            // outgrow the reserved size.
            out.append("\xEF\xBF\xBD");
            ++pos;
        }
    }
    return out;
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_alnum(char c) {
    return is_ascii_letter(c) || (c >= '0' && c <= '9');
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string any_case_extension_glob(std::string_view extension) {
    std::string glob = "*.";
    for (const char c : extension) {
        if (!is_ascii_letter(c)) {
            if (c == '[' || c == ']' || c == '*' || c == '?' || c == '\\') glob += '\\';
            glob += c;
            continue;
        }
        // Setting bit 0x20 lowers a letter, so 'P' (0x50) becomes 'p' (0x70). This holds only
        // because non-letters were handled above.
        const char lower = static_cast<char>(c | 0x20);
        glob += {'[', lower, static_cast<char>(lower - 'a' + 'A'), ']'};
    }
    return glob;
}

}  // namespace kestrova
