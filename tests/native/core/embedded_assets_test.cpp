/*
 * The tests follow an embedded web asset from request to page: a request path is decoded and
 * resolved to a key, the key finds a Brotli stream in a table, and the stream is decompressed.
 * They also cover the script hashes a Content-Security-Policy needs, both the "'sha256-...'" form
 * itself and the inline script texts it is computed from. The tables are small arrays built in
 * each test, so no real page is involved.
 */
#include "core/embedded_assets.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace kestrova {
namespace {

// "hello, kestrova! hello, kestrova!" as one Brotli stream.
constexpr std::array<std::uint8_t, 34> kHelloStream = {
    0x1b, 0x20, 0x00, 0xf8, 0x1d, 0xa9, 0x53, 0x9f, 0xbb, 0x70, 0x0d, 0x52, 0x86, 0xb6, 0x26, 0x43, 0xe6,
    0xec, 0x3a, 0xec, 0x4d, 0x8e, 0x4e, 0x0d, 0x22, 0x54, 0x81, 0x70, 0x91, 0x4e, 0xd7, 0x76, 0x0e, 0x02};

TEST(AssetLookup, ResolvesRequestPathsByTheFourKeys) {
    // The transparent comparator lets contains take a string_view without building a string for
    // each lookup.
    const std::set<std::string, std::less<>> keys = {"/index.html", "/assets/app.js", "/about.html",
                                                     "/docs/index.html", "/public/bgs/my image.png"};
    auto exists = [&](std::string_view key) { return keys.contains(key); };
    struct Case {
        std::string_view request;
        std::string_view key;
    };
    // The candidates are tried in turn: "/docs/" loses its slash, "/docs" and "/docs.html" are not
    // in the set, and "/docs/index.html" is. A path that matches nowhere ends at "/index.html"
    // instead of failing.
    const Case cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/assets/app.js", "/assets/app.js"},
        {"/assets/app.js/", "/assets/app.js"},  // one trailing slash dropped
        {"/about", "/about.html"},              // + ".html"
        {"/docs", "/docs/index.html"},          // + "/index.html"
        {"/docs/", "/docs/index.html"},
        {"/servers/42", "/index.html"},  // unknown: the page itself
        {"/assets/missing.js", "/index.html"},
        {"/public/bgs/my%20image.png", "/public/bgs/my image.png"},
        {"assets/app.js", "/assets/app.js"},     // no leading slash
        {"/assets%2Fapp.js", "/assets/app.js"},  // decoded before lookup
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_asset_key(c.request, exists), std::optional<std::string>(c.key)) << c.request;
    }
}

TEST(AssetLookup, NothingMatchesWithoutIndex) {
    auto exists = [](std::string_view key) { return key == "/assets/app.js"; };
    // The fallback page is looked up like any other key, so a set without "/index.html" yields no
    // key at all.
    EXPECT_EQ(resolve_asset_key("/nothing", exists), std::nullopt);
    EXPECT_EQ(resolve_asset_key("/assets/app.js", exists), std::optional<std::string>("/assets/app.js"));
}

TEST(AssetLookup, PercentDecoding) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // A percent sign without two hex digits after it stays as it is, and decoding goes on with the
    // next character. In "%%41" the first sign is followed by "%4" and is kept, then "%41" becomes
    // "A", giving "%A".
    const Case cases[] = {{"%41b%2fc", "Ab/c"}, {"100%", "100%"}, {"%zz", "%zz"},        {"%4", "%4"},
                          {"a%2", "a%2"},       {"%%41", "%A"},   {"%C3%A9", "\xc3\xa9"}};
    for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

TEST(AssetTable, FindsExactKeysOnlyAndListsPageHashes) {
    const std::array<EmbeddedFile, 3> files = {
        {{"/assets/a.js", kHelloStream}, {"/assets/b.js", kHelloStream}, {"/index.html", kHelloStream}}};
    const std::array<std::string_view, 2> scripts = {"'sha256-a'", "'sha256-b'"};
    const std::array<std::string_view, 1> inline_hashes = {"'sha256-inline'"};
    const std::array<PageScriptHashes, 1> pages = {{{"/index.html", inline_hashes}}};
    const EmbeddedAssets assets{files, scripts, pages};

    ASSERT_NE(assets.find("/assets/b.js"), nullptr);
    EXPECT_EQ(assets.find("/assets/b.js")->path, "/assets/b.js");
    // Extensions are not completed and case is not folded here; the guessing belongs to
    // resolve_asset_key.
    EXPECT_EQ(assets.find("/assets/b"), nullptr);
    EXPECT_EQ(assets.find("/ASSETS/A.JS"), nullptr);
    EXPECT_EQ(assets.find("/zzz"), nullptr);
    // The shared script hashes come first and the page's own inline ones after them; a page
    // without an entry gets the shared ones alone.
    EXPECT_EQ(assets.csp_hashes_for("/index.html"),
              (std::vector<std::string>{"'sha256-a'", "'sha256-b'", "'sha256-inline'"}));
    EXPECT_EQ(assets.csp_hashes_for("/other.html"), (std::vector<std::string>{"'sha256-a'", "'sha256-b'"}));
}

TEST(AssetTable, DecompressesStreamsAndRefusesBrokenOnes) {
    auto text = brotli_decompress(kHelloStream);
    ASSERT_TRUE(text.has_value()) << text.error().message;
    EXPECT_EQ(*text, "hello, kestrova! hello, kestrova!");

    // The first 10 of 34 bytes are a valid beginning without an end, which must give an error and
    // not a partial text.
    const auto truncated = std::span(kHelloStream).first(10);
    ASSERT_FALSE(brotli_decompress(truncated).has_value());
    EXPECT_EQ(brotli_decompress(truncated).error().code, "IO_ERROR");

    auto corrupt = kHelloStream;
    corrupt[0] = 0xff;
    corrupt[1] = 0xff;
    EXPECT_FALSE(brotli_decompress(corrupt).has_value());
}

TEST(ScriptHashes, Sha256SourceForm) {
    EXPECT_EQ(csp_sha256_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    // The digest of 32 bytes becomes 44 Base64 characters ending in one "=", and the single quotes
    // are part of the source expression.
    EXPECT_EQ(csp_sha256_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(ScriptHashes, InlineScriptBodiesSkipExternalScripts) {
    const std::string html =
        "<html><head><script>a()</script>\n"
        "<script type=\"module\" crossorigin src=\"/assets/x.js\"></script>\n"
        "<SCRIPT type='text/javascript'>b()</SCRIPT>\n"
        "<script data-src=\"y\">c()</script>\n"
        "<scripts>not one</scripts>\n"
        "<script>\n  d();\n</script></head></html>";
    // Bodies come back byte for byte, line breaks included, because a browser hashes the exact
    // text between the tags. An attribute such as data-src does not make a script external, and
    // the tag name matches in any case.
    EXPECT_EQ(inline_script_bodies(html), (std::vector<std::string>{"a()", "b()", "c()", "\n  d();\n"}));
    // A script that is never closed contributes no body.
    EXPECT_TRUE(inline_script_bodies("<p>no scripts</p><script>unclosed").empty());
}

}  // namespace
}  // namespace kestrova
