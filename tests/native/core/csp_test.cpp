/*
 * Checks the content security policy from configured text to the policy sent with a page. Text is
 * parsed into ordered directives, extended with script hashes and nonces, and formatted again.
 * Nonces come from a page whose placeholders were filled first, so that markup and policy carry
 * the same values.
 */
#include "core/csp.hpp"

#include <gtest/gtest.h>

#include "core/app_configuration.hpp"

namespace kestrova {
namespace {

// Directives are looked up by position below, so reordering the configured policy means updating
// the indexes as well as the name list.
TEST(Csp, ConfiguredPolicyListsDirectivesInOrder) {
    const auto directives = parse_csp(configured_csp());
    std::vector<std::string> names;
    for (const auto& d : directives) names.push_back(d.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"default-src", "script-src", "style-src", "font-src", "img-src",
                                        "media-src", "frame-src", "child-src", "connect-src", "worker-src"}));
    EXPECT_EQ(directives[1].sources, (std::vector<std::string>{"'self'", "'unsafe-inline'", "'unsafe-eval'",
                                                               "https:", "http://localhost:1420"}));
    const auto& connect = directives[8].sources;
    ASSERT_EQ(connect.size(), 12u);
    EXPECT_EQ(connect[0], "'self'");
    EXPECT_EQ(connect[1], "ipc:");
    EXPECT_EQ(connect[2], "http://ipc.localhost");
    EXPECT_EQ(connect[3], "https://ipc.localhost");
    EXPECT_EQ(connect[8], "http://localhost:1420");
    EXPECT_EQ(connect[9], "ws://localhost:1420");
    EXPECT_EQ(connect[10], "https:");
    EXPECT_EQ(connect[11], "wss:");
    // No plain-http source beyond the shell's local origins and the development server.
    for (const auto& source : connect) {
        if (source.starts_with("http://")) {
            EXPECT_TRUE(source.ends_with(".localhost") || source == "http://localhost:1420") << source;
        }
    }
    // Parsing and formatting must give back the configured text exactly, spacing included.
    EXPECT_EQ(format_csp(directives), configured_csp());
}

// The hashes follow the existing script sources, and style-src stays untouched.
TEST(Csp, PageHashesJoinScriptSrcOnly) {
    const std::vector<std::string> hashes = {"'sha256-AAA='", "'sha256-BBB='"};
    const std::string policy = compose_page_csp(
        "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self'", hashes, {});
    EXPECT_EQ(policy,
              "default-src 'self'; script-src 'self' 'unsafe-inline' 'sha256-AAA=' 'sha256-BBB='; style-src "
              "'self'");
    // Nothing to add: the policy stays as configured.
    EXPECT_EQ(compose_page_csp(configured_csp(), {}, {}), configured_csp());
}

TEST(Csp, NoncePlaceholdersGetFreshNoncesInPageAndPolicy) {
    // A counter stands in for the random source, which makes the nonces predictable and shows how
    // many were drawn.
    int drawn = 0;
    auto nonce = [&] { return "n" + std::to_string(++drawn); };
    const std::string html = std::string("<script nonce=\"") + std::string(kScriptNoncePlaceholder) +
                             "\">a</script><script nonce=\"" + std::string(kScriptNoncePlaceholder) +
                             "\">b</script><style nonce=\"" + std::string(kStyleNoncePlaceholder) +
                             "\"></style>";
    // One nonce is drawn per kind and not per tag: both scripts get n1 and the style gets n2.
    const NoncedPage page = apply_nonces(html, nonce);
    EXPECT_EQ(page.html,
              "<script nonce=\"n1\">a</script><script nonce=\"n1\">b</script><style nonce=\"n2\"></style>");
    EXPECT_EQ(page.script_nonce, "n1");
    EXPECT_EQ(page.style_nonce, "n2");
    const std::vector<std::string> hashes = {"'sha256-X='"};
    // Within script-src the hashes come before the nonce. The style nonce goes to style-src alone.
    EXPECT_EQ(compose_page_csp("script-src 'self'; style-src 'self'", hashes, page),
              "script-src 'self' 'sha256-X=' 'nonce-n1'; style-src 'self' 'nonce-n2'");

    const NoncedPage plain = apply_nonces("<p>no placeholders</p>", nonce);
    EXPECT_EQ(plain.script_nonce, std::nullopt);
    EXPECT_EQ(plain.style_nonce, std::nullopt);
    // The count is still 2 from the first page, so a page without placeholders draws no nonce.
    EXPECT_EQ(drawn, 2);
}

TEST(Csp, RandomNoncesDiffer) {
    const std::string a = random_csp_nonce();
    const std::string b = random_csp_nonce();
    EXPECT_NE(a, b);
    EXPECT_GE(a.size(), 22u);
    // A quote, semicolon or space inside a nonce would break the quoted source or end the
    // directive early.
    EXPECT_EQ(a.find_first_of("'; "), std::string::npos);
}

TEST(Csp, MissingDirectiveIsAppended) {
    // Surrounding spaces and the empty directives between semicolons are dropped by the parser.
    auto directives = parse_csp("  default-src 'self' ;;");
    const std::vector<std::string> sources = {"'sha256-Z='", "'sha256-Z='"};
    // The source is passed twice but added once. The new directive goes to the end and holds only
    // the added source; 'self' is not copied from default-src.
    add_csp_sources(directives, "script-src", sources);
    EXPECT_EQ(format_csp(directives), "default-src 'self'; script-src 'sha256-Z='");
}

}  // namespace
}  // namespace kestrova
