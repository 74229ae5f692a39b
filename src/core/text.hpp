#pragma once

#include <string>
#include <string_view>

namespace kestrova {

bool is_valid_utf8(std::string_view text);

// Trims characters with the Unicode White_Space property from both ends (UTF-8 input).
std::string_view trim_unicode_whitespace(std::string_view text);

// Replaces bytes that are not valid UTF-8 with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

bool is_ascii_letter(char c);
// A-Z, a-z or 0-9.
bool is_ascii_alnum(char c);

char ascii_lower(char c);
std::string ascii_lowercase(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

// The value of one hexadecimal digit (either case), -1 for any other character.
int hex_digit_value(char c);

// "*.[zZ][iI][pP]" for "zip": a file-name glob matching the extension in any letter case (GTK's
// dialog filters are case-sensitive, and "ADDON.ZIP" is as much a zip as "addon.zip").
std::string any_case_extension_glob(std::string_view extension);

}  // namespace kestrova
