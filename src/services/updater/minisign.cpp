/*
 * Parses minisign public keys and signatures and checks a package's signature against the
 * configured key. A key setting is base64 around a whole key file, so it is decoded twice: once to
 * get the file, once for its key line. The parsers check shape and length only and copy the
 * results out of the input text. The file's bytes go through a MinisignHasher, and verify_minisign
 * then compares the finished hash, the parsed signature and the key. Failures come back as error
 * text.
 */
#include "services/updater/minisign.hpp"

#include <cstring>
#include <optional>
#include <sodium.h>
#include <vector>

namespace kestrova {
namespace {

// The header reserves plain bytes for the hash state, so this check is what ties that size to
// libsodium's real type.
static_assert(sizeof(crypto_generichash_state) <= 384, "hash state buffer too small");

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    // An upper bound on the decoded size, trimmed once the length is known. 56 characters reserve
    // 56 / 4 * 3 + 3 = 45 bytes and decode to 42.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    // With no ignore set and no end pointer, a stray space, a line break or trailing text fails
    // the whole decode instead of being skipped.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// The views point into text, which must outlive them. A final newline adds no empty line, but
// blank lines inside the text are kept and count as positions: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

void ensure_sodium() {
    // A function-local static is initialized once even when several threads arrive together, so
    // both the hasher and verify_minisign can call this freely.
    static const int ready = sodium_init();
    (void)ready;
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key_file(std::string_view text) {
    const auto lines = split_lines(text);
    if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:")) {
        return std::unexpected("Invalid public key: expected a comment line and a key line");
    }
    auto bytes = decode_base64(lines[1]);
    // Layout of the 42 bytes: 2 for the algorithm, 8 for the key id, 32 for the key. The size test
    // must come first, as it guards the indexing here and the fixed-size copies below.
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        return std::unexpected("Invalid public key: not an Ed25519 minisign key");
    }
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key_setting(std::string_view base64_file) {
    auto file = decode_base64(base64_file);
    if (!file) return std::unexpected("Invalid public key: the setting is not base64");
    return parse_minisign_public_key_file(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
    const auto lines = split_lines(text);
    constexpr std::string_view kTrusted = "trusted comment: ";
    if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrusted)) {
        return std::unexpected("Invalid signature: expected four minisign lines");
    }
    auto body = decode_base64(lines[1]);
    // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
    if (!body || body->size() != 74) return std::unexpected("Invalid signature: bad signature line");
    MinisignSignature signature;
    if ((*body)[0] == 'E' && (*body)[1] == 'D') {
        signature.prehashed = true;
    } else if ((*body)[0] == 'E' && (*body)[1] == 'd') {
        // The legacy form is still parsed, so that verify_minisign can refuse it with its own
        // message rather than "unknown algorithm".
        signature.prehashed = false;
    } else {
        return std::unexpected("Invalid signature: unknown algorithm");
    }
    std::memcpy(signature.key_id.data(), body->data() + 2, 8);
    std::memcpy(signature.signature.data(), body->data() + 10, 64);
    // Only the prefix is cut. The rest must stay byte for byte as signed, because the global
    // signature covers it.
    signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    auto global = decode_base64(lines[3]);
    if (!global || global->size() != 64) return std::unexpected("Invalid signature: bad global signature line");
    std::memcpy(signature.global_signature.data(), global->data(), 64);
    return signature;
}

MinisignHasher::MinisignHasher() {
    ensure_sodium();
    // No key and a 64-byte digest; the length must match the one finish() asks for. Nothing resets
    // the state later, so each file needs its own hasher.
    crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(m_state.data()), nullptr, 0, 64);
}

void MinisignHasher::update(std::span<const std::uint8_t> bytes) {
    crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(m_state.data()), bytes.data(),
                              bytes.size());
}

std::array<std::uint8_t, 64> MinisignHasher::finish() {
    std::array<std::uint8_t, 64> hash{};
    crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(m_state.data()), hash.data(), hash.size());
    return hash;
}

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                 const std::array<std::uint8_t, 64>& file_hash) {
    ensure_sodium();
    // Legacy signatures cover the raw file, which would mean holding the whole package in memory twice;
    // the feed is signed with the prehashed form only.
    if (!signature.prehashed) return std::unexpected("Unsupported signature algorithm (legacy Ed)");
    // The key id only names the key. Comparing it first gives a clearer error than a failed
    // signature check would.
    if (signature.key_id != key.key_id) {
        return std::unexpected("The signature was made with another key than the configured public key");
    }
    if (crypto_sign_verify_detached(signature.signature.data(), file_hash.data(), file_hash.size(),
                                    key.key.data()) != 0) {
        return std::unexpected("Signature verification failed");
    }
    // Rebuilds the message of the global signature: the 64 signature bytes followed directly by
    // the comment, so a 20-byte comment makes 84 bytes. This binds the comment to this one
    // signature.
    std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                    key.key.data()) != 0) {
        return std::unexpected("Trusted comment signature verification failed");
    }
    return {};
}

}  // namespace kestrova
