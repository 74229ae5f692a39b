/*
 * Converts bytes to padded base64 text and back, accepting only the canonical spelling when
 * decoding. Both directions pass through a 24-bit group: three bytes on one side, four 6-bit
 * symbols on the other. The decoder checks symbols, length and padding in a first pass, so the
 * second can read four characters at a time and use the table without further checks.
 */
#include "core/base64.hpp"

#include <array>
#include <cstdint>

namespace kestrova {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> make_decode_table() {
    std::array<int, 256> table{};
    // '=' keeps -1 too, so the decoder has to test for it before the lookup.
    for (auto& v : table) v = -1;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
    return table;
}
constexpr auto kDecode = make_decode_table();

std::string symbol_error(std::string_view what, unsigned char c, std::size_t offset) {
    return std::string(what) + " " + std::to_string(c) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::string encode_base64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t n = 0;
        for (std::size_t j = 0; j < 3; ++j) {
            // Absent bytes count as zero: "M" (0x4D) gives n = 0x4D0000, symbols 19 and 16, and so
            // "TQ==".
            n = (n << 8) | (j < count ? static_cast<unsigned char>(bytes[i + j]) : 0u);
        }
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += count > 1 ? kAlphabet[(n >> 6) & 63] : '=';
        out += count > 2 ? kAlphabet[n & 63] : '=';
    }
    return out;
}

std::expected<std::string, std::string> decode_base64_strict(std::string_view text) {
    // Report a bad symbol before a bad length, so the message points at the real fault.
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '=') {
            ++padding;
            continue;
        }
        // A valid symbol after padding is refused here as well: "QQ==QQ==" fails with symbol 81 at
        // offset 4.
        if (kDecode[c] < 0 || padding > 0) return std::unexpected(symbol_error("Invalid symbol", c, i));
    }
    // A single left-over symbol holds 6 bits, too few for a byte.
    if (text.size() % 4 == 1) return std::unexpected(std::string("Invalid input length."));
    if (text.size() % 4 != 0 || padding > 2) return std::unexpected(std::string("Invalid padding"));

    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t n = 0;
        std::size_t symbols = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const auto c = static_cast<unsigned char>(text[i + j]);
            n <<= 6;
            if (c != '=') {
                n |= static_cast<std::uint32_t>(kDecode[c]);
                ++symbols;
            }
        }
        if (symbols < 4 && i + 4 != text.size()) return std::unexpected(std::string("Invalid padding"));
        if (symbols < 2) return std::unexpected(std::string("Invalid padding"));
        // The bits below the last whole byte must be zero in canonical base64.
        const std::uint32_t unused = symbols == 2 ? (n & 0xFFFF) : symbols == 3 ? (n & 0xFF) : 0;
        // "TR==" gives n = 0x4D1000, whose low 16 bits are 0x1000, so 'R' (82) is reported at
        // offset 1; "TQ==" leaves them zero and passes.
        if (unused != 0) {
            const std::size_t last = i + symbols - 1;
            return std::unexpected(symbol_error("Invalid last symbol", static_cast<unsigned char>(text[last]), last));
        }
        out += static_cast<char>((n >> 16) & 0xFF);
        if (symbols > 2) out += static_cast<char>((n >> 8) & 0xFF);
        if (symbols > 3) out += static_cast<char>(n & 0xFF);
    }
    return out;
}

}  // namespace kestrova
