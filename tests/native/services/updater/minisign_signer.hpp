/*
 * Builds minisign key texts and signature texts in memory with libsodium, so a test can feed a
 * verifier without the command-line tool. The constructor draws one key pair and one random key
 * id. Key output and signing both read them, so a signature fits only the key text taken from the
 * same object.
 */
#pragma once

#include <sodium.h>

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kestrova::testing {

// Makes minisign keys and prehashed signatures in the test, the same shape the real tool writes.
class MinisignSigner {
public:
    MinisignSigner() {
        // A return of 1 means the library was already initialised, so a second signer in one
        // process passes; only a negative value is a failure.
        if (sodium_init() < 0) std::abort();
        crypto_sign_keypair(m_public.data(), m_secret.data());
        randombytes_buf(m_key_id.data(), m_key_id.size());
    }

    // Base64 of the whole two-line public-key file, as the build setting holds it.
    std::string public_key_setting() const { return base64(public_key_file()); }

    std::string public_key_file() const {
        // The blob is tag, key id and key, 2 + 8 + 32 = 42 bytes, which becomes 56 base64
        // characters.
        std::string raw = "Ed";
        raw.append(reinterpret_cast<const char*>(m_key_id.data()), m_key_id.size());
        raw.append(reinterpret_cast<const char*>(m_public.data()), m_public.size());
        return "untrusted comment: minisign public key\n" + base64(raw) + "\n";
    }

    std::string sign(std::string_view data, std::string_view trusted_comment = "timestamp:1 file:pkg") const {
        // The first signature covers this 64-byte BLAKE2b hash rather than the data itself, which
        // the "ED" tag below marks.
        std::array<unsigned char, 64> hash{};
        crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           nullptr, 0);
        std::array<unsigned char, 64> signature{};
        crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), m_secret.data());
        std::string line = "ED";
        line.append(reinterpret_cast<const char*>(m_key_id.data()), m_key_id.size());
        line.append(reinterpret_cast<const char*>(signature.data()), signature.size());
        // The second signature covers the 64 raw signature bytes followed by the bare comment
        // text, without its "trusted comment: " label.
        std::string global_message(reinterpret_cast<const char*>(signature.data()), signature.size());
        global_message.append(trusted_comment);
        std::array<unsigned char, 64> global{};
        crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                             global_message.size(), m_secret.data());
        return "untrusted comment: signature from minisign secret key\n" + base64(line) + "\ntrusted comment: " +
               std::string(trusted_comment) + "\n" +
               base64(std::string_view(reinterpret_cast<const char*>(global.data()), global.size())) + "\n";
    }

    static std::string base64(std::string_view raw) {
        // The encoded length counts a terminating NUL: 3 raw bytes give 5 here, and the resize
        // leaves 4.
        std::string out(sodium_base64_encoded_len(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                          sodium_base64_VARIANT_ORIGINAL);
        out.resize(out.size() - 1);  // the terminating NUL
        return out;
    }

private:
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> m_public{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> m_secret{};
    std::array<unsigned char, 8> m_key_id{};
};

}  // namespace kestrova::testing
