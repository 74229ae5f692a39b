/*
 * Checks that version texts are parsed strictly and ordered by semantic versioning precedence.
 */
#include "services/updater/semver.hpp"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

TEST(SemVer, OrdersByPrecedence) {
    // Each version is lower than the next.
    const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                               "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.2.0", "2.0.7", "2.0.10",
                               "10.0.0"};
    // Comparing neighbours gives 12 pairs from 13 versions. Pairs such as beta.2 and beta.11, or
    // 2.0.7 and 2.0.10, fail if numbers are compared as text.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        auto lower = parse_semver(ascending[i]);
        auto higher = parse_semver(ascending[i + 1]);
        ASSERT_TRUE(lower && higher) << ascending[i] << " " << ascending[i + 1];
        EXPECT_LT(*lower, *higher) << ascending[i] << " < " << ascending[i + 1];
    }
}

TEST(SemVer, BuildMetadataAndPrefixDoNotMatter) {
    EXPECT_EQ(parse_semver("v2.0.7"), parse_semver("2.0.7+build.5"));
}

TEST(SemVer, RefusesMalformedVersions) {
    // Covers missing, extra and empty parts, as well as leading zeros in both the core and the
    // prerelease.
    for (const char* text : {"", "2", "2.0", "2.0.7.1", "02.0.7", "2.0.x", "2.0.7-", "2.0.7-01", "2.0.7+", "2..7"}) {
        EXPECT_FALSE(parse_semver(text)) << text;
    }
}

}  // namespace
}  // namespace kestrova
