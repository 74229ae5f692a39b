#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kestrova {

// A minisign public key: the key id and the Ed25519 key.
struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// A parsed .minisig file.
struct MinisignSignature {
    bool prehashed = true;  // "ED": Ed25519 over BLAKE2b-512 of the file
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// The configured key: standard base64 of the whole two-line public-key file.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key_setting(std::string_view base64_file);
// The two-line public-key file itself (its second line is the key).
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key_file(std::string_view text);
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);

// Streams a file's bytes into the BLAKE2b-512 hash the prehashed signature covers.
class MinisignHasher {
public:
    MinisignHasher();
    void update(std::span<const std::uint8_t> bytes);
    std::array<std::uint8_t, 64> finish();

private:
    alignas(64) std::array<std::uint8_t, 384> m_state{};
};

// Verifies in order: algorithm, key id, the signature over the file's hash, the global signature over
// signature || trusted comment. Only the prehashed algorithm is accepted.
std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                 const std::array<std::uint8_t, 64>& file_hash);

}  // namespace kestrova
