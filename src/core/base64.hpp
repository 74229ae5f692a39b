#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kestrova {

// RFC 4648 standard alphabet, "=" padding, no line breaks.
std::string encode_base64(std::string_view bytes);

// Strict RFC 4648: padding required, no other character allowed (no blanks, no URL-safe letters),
// unused trailing bits must be zero. The error is the decoder's description of the fault.
std::expected<std::string, std::string> decode_base64_strict(std::string_view text);

}  // namespace kestrova
