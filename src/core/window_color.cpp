/*
 * Checks the whole trimmed text before converting any of it, so the digit arithmetic never meets
 * the -1 that hex_digit_value gives for other characters.
 */
#include "core/window_color.hpp"

#include <string>

#include "core/text.hpp"

namespace kestrova {
Result<Rgba> parse_window_color(std::string_view text) {
    const auto trimmed = trim_unicode_whitespace(text);
    bool valid = trimmed.size() > 1 && trimmed.front() == '#' && (trimmed.size() == 4 || trimmed.size() == 7);
    for (std::size_t i = 1; valid && i < trimmed.size(); ++i) valid = hex_digit_value(trimmed[i]) >= 0;
    if (!valid) return fail("INVALID_COLOR", "Window background color must be a hex value.");

    std::string digits(trimmed.substr(1));
    // Doubles each short digit: "#1af" becomes "11aaff", which gives red 17, green 170 and blue
    // 255.
    if (digits.size() == 3) digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    auto byte = [&](std::size_t at) {
        return static_cast<std::uint8_t>(hex_digit_value(digits[at]) * 16 + hex_digit_value(digits[at + 1]));
    };
    return Rgba{byte(0), byte(2), byte(4), 255};
}

}  // namespace kestrova
