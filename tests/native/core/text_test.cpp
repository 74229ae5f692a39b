/*
 * Pins how an extension becomes a glob that matches any letter case: letters turn into two-case
 * brackets, digits and dots stay, glob characters are escaped.
 */
#include "core/text.hpp"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

TEST(Text, AnyCaseExtensionGlob) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"zip", "*.[zZ][iI][pP]"},
        {"ZIP", "*.[zZ][iI][pP]"},
        {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
        {"7z", "*.7[zZ]"},
        {"a*[b]", "*.[aA]\\*\\[[bB]\\]"},
    };
    for (const auto& [extension, glob] : cases) EXPECT_EQ(any_case_extension_glob(extension), glob) << extension;
}

}  // namespace
}  // namespace kestrova
