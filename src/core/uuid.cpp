/*
 * Draws 16 bytes from libsodium's random generator, stamps the version and variant bits over them
 * and prints them as hyphenated hex.
 */
#include "core/uuid.hpp"

#include <sodium.h>
#include <array>
#include <cstdint>
#include <cstdlib>

namespace kestrova {

std::string random_uuid_v4() {
    // sodium_init answers 1 when already initialised, so repeated calls pass.
    if (sodium_init() < 0) std::abort();
    std::array<std::uint8_t, 16> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    // Replaces the high four bits with 4: 0xAB becomes 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace kestrova
