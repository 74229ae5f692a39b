/*
 * Checks the minisign parsers, the streaming hasher and the verifier against two sources of
 * signatures: the in-memory signer and, where it is installed, the minisign program. Most cases go
 * through a helper that parses the key setting, parses the signature text, hashes the data and
 * then verifies. The others call these steps directly, to mix keys, feed broken text or read key
 * files.
 */
#include "services/updater/minisign.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "services/updater/minisign_signer.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

using testing::MinisignSigner;

std::array<std::uint8_t, 64> hash_of(std::string_view data) {
    MinisignHasher hasher;
    // Feed in two pieces: streaming must give the same hash as one call.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    hasher.update({bytes, data.size() / 2});
    // The second piece takes the remainder, so odd sizes lose no byte: one byte of data is fed as
    // 0 and then 1.
    hasher.update({bytes + data.size() / 2, data.size() - data.size() / 2});
    return hasher.finish();
}

// Parse errors and verification errors leave through the same result, so a bare false does not
// tell which step refused. Compare the error text where that matters.
std::expected<void, std::string> verify(const MinisignSigner& signer, std::string_view signature_text,
                                        std::string_view data) {
    auto key = parse_minisign_public_key_setting(signer.public_key_setting());
    if (!key) return std::unexpected(key.error());
    auto signature = parse_minisign_signature(signature_text);
    if (!signature) return std::unexpected(signature.error());
    return verify_minisign(*key, *signature, hash_of(data));
}

TEST(Minisign, AcceptsItsOwnSignatureAndRefusesTampering) {
    MinisignSigner signer;
    const std::string package = "package bytes\n";
    const std::string signature = signer.sign(package);
    EXPECT_TRUE(verify(signer, signature, package));
    EXPECT_FALSE(verify(signer, signature, "package bytes!\n"));

    // A trusted comment changed after signing breaks the global signature.
    std::string edited = signature;
    // Both strings have 11 characters, so only the digit changes and the text still parses. The
    // package signature stays valid, which leaves the global signature as the one that must fail.
    edited.replace(edited.find("timestamp:1"), 11, "timestamp:2");
    auto refused = verify(signer, edited, package);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Trusted comment signature verification failed");
}

TEST(Minisign, RefusesAnotherKey) {
    // Each signer has its own key pair and its own random key id, so the two differ in both.
    MinisignSigner signer;
    MinisignSigner other;
    auto key = parse_minisign_public_key_setting(other.public_key_setting());
    ASSERT_TRUE(key);
    auto signature = parse_minisign_signature(signer.sign("x"));
    ASSERT_TRUE(signature);
    EXPECT_FALSE(verify_minisign(*key, *signature, hash_of("x")));
}

TEST(Minisign, ParserRefusesMalformedInput) {
    // The inputs fail at different depths: no lines at all, a line that is not base64, and valid
    // base64 that is too short. Four characters with one pad hold 2 bytes, while a signature line
    // needs 2 + 8 + 64 = 74.
    const char* signatures[] = {"", "untrusted comment: x\nnot base64!\ntrusted comment: t\nAAAA\n",
                                "untrusted comment: x\nRUQ=\ntrusted comment: t\nAAAA\n", "just text"};
    for (const char* text : signatures) EXPECT_FALSE(parse_minisign_signature(text)) << text;
    EXPECT_FALSE(parse_minisign_public_key_setting("@@@"));
    EXPECT_FALSE(parse_minisign_public_key_file("untrusted comment: k\nRWQ=\n"));
}

// Proves the format against Debian's real signer.
TEST(Minisign, VerifiesSignaturesOfTheRealTool) {
    if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
    testing::TempDir dir;
    const auto pub = dir / "key.pub";
    const auto sec = dir / "key.sec";
    const auto file = dir / "package.AppImage";
    testing::write_file(file, std::string(100000, 'k') + "end");
    // Opens a single quote that each command below closes after its file name, so spaces in the
    // temporary path do not split the argument.
    const std::string quoted = " '" + dir.path().string() + "/";
    // With -W the secret key gets no password, so neither this command nor the signing one stops
    // at a prompt.
    ASSERT_EQ(std::system(("minisign -G -W -p" + quoted + "key.pub' -s" + quoted + "key.sec' >/dev/null 2>&1").c_str()),
              0);
    ASSERT_EQ(std::system(("minisign -S -s" + quoted + "key.sec' -m" + quoted + "package.AppImage' >/dev/null 2>&1")
                              .c_str()),
              0);
    auto key = parse_minisign_public_key_file(testing::read_file(pub));
    ASSERT_TRUE(key) << key.error();
    auto signature = parse_minisign_signature(testing::read_file(dir / "package.AppImage.minisig"));
    ASSERT_TRUE(signature) << signature.error();
    // The helper hash only fits a prehashed signature, so this has to hold before the verification
    // below means anything.
    EXPECT_TRUE(signature->prehashed);
    const std::string contents = testing::read_file(file);
    auto verified = verify_minisign(*key, *signature, hash_of(contents));
    EXPECT_TRUE(verified) << verified.error();
    EXPECT_FALSE(verify_minisign(*key, *signature, hash_of(contents + "x")));
}

}  // namespace
}  // namespace kestrova
