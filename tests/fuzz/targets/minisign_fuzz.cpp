// .minisig and public-key text. The signature of a fixed package by a fixed key is the only one that
// may verify: any other text that passes means a check was skipped.
#include <sodium.h>

#include <array>
#include <string>

#include "fuzz_support.hpp"
#include "services/updater/minisign.hpp"

using namespace kestrova;

namespace {

constexpr std::string_view kPackage = "kestrova update package";
// Signer does not sign this text; it only serves as the expected value once a signature verifies.
constexpr std::string_view kTrustedComment = "timestamp:1700000000\tfile:kestrova.AppImage";

// Holds what the accepted signature is measured against: the key pair, the package hash and the
// signature over that hash.
struct Signer {
    MinisignPublicKey key;
    std::array<std::uint8_t, 64> secret{};
    std::array<std::uint8_t, 64> file_hash{};
    std::array<std::uint8_t, 64> signature{};

    Signer() {
        // sodium_init answers 1 when the library is already initialised, so only a negative result
        // is a failure.
        if (sodium_init() < 0) fuzz::invariant_broken("libsodium does not start");
        std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
        // A constant seed yields the same key pair in every run, so a saved input keeps its
        // meaning.
        seed.fill(7);
        crypto_sign_seed_keypair(key.key.data(), secret.data(), seed.data());
        key.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
        MinisignHasher hasher;
        hasher.update({reinterpret_cast<const std::uint8_t*>(kPackage.data()), kPackage.size()});
        file_hash = hasher.finish();
        // Signs the 64-byte hash, not the package text. Ed25519 signing is deterministic here,
        // which is why the target can compare signatures byte for byte.
        crypto_sign_detached(signature.data(), nullptr, file_hash.data(), file_hash.size(), secret.data());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Signer signer;
    const auto text = fuzz::as_text(data, size);
    (void)parse_minisign_public_key_file(text);
    (void)parse_minisign_public_key_setting(text);

    const auto parsed = parse_minisign_signature(text);
    if (!parsed) return 0;
    // A failed verification is an ordinary outcome; the checks apply only to text that passes.
    if (verify_minisign(signer.key, *parsed, signer.file_hash)) {
        fuzz::expect(parsed->prehashed, "a legacy signature verified");
        fuzz::expect(parsed->key_id == signer.key.key_id, "a signature of another key id verified");
        fuzz::expect(parsed->signature == signer.signature, "a forged package signature verified");
        fuzz::expect(parsed->trusted_comment == kTrustedComment, "a changed trusted comment verified",
                     parsed->trusted_comment);
    }
    return 0;
}
