/*
 * Checks that base64 encoding and strict decoding undo each other for each padding length and for
 * binary bytes.
 */
#include "core/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova {
namespace {

TEST(Base64, RoundTripsAndRefusesBadInput) {
    for (std::string bytes : std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xff\x10", 3)}) {
        EXPECT_EQ(decode_base64_strict(encode_base64(bytes)).value(), bytes);
    }
    EXPECT_EQ(encode_base64("foobar"), "Zm9vYmFy");
    EXPECT_EQ(encode_base64("fo"), "Zm8=");
    // Refused are wrong lengths, foreign characters, misplaced padding and, in "Zh==", leftover
    // bits that are not zero.
    for (const char* bad : {"Zm9", "Zm9v!mFy", "Zg=a", "Zh==", "=Zm9", "Zm9vY", "Zm9v YmFy", "Zm9v-mFy"}) {
        EXPECT_FALSE(decode_base64_strict(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace kestrova
