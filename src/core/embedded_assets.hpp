#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kestrova {

// One file of the built page: its key ("/index.html", "/assets/...") and its Brotli stream.
struct EmbeddedFile {
    std::string_view path;
    std::span<const std::uint8_t> brotli;
};

// The inline-script hashes of one HTML page.
struct PageScriptHashes {
    std::string_view path;
    std::span<const std::string_view> hashes;
};

// The page's files as the build embedded them, with the script hashes the served policy lists.
struct EmbeddedAssets {
    std::span<const EmbeddedFile> files;              // sorted by path
    std::span<const std::string_view> script_hashes;  // one per script file, for every HTML page
    std::span<const PageScriptHashes> page_hashes;    // extra hashes of single pages

    const EmbeddedFile* find(std::string_view key) const;
    // Every hash the policy of `key` lists: the script files, then the page's own inline scripts.
    std::vector<std::string> csp_hashes_for(std::string_view key) const;
};

// "%41" -> "A"; a malformed escape is kept as written.
std::string percent_decode(std::string_view text);

// The key a request path resolves to: one trailing "/" dropped, percent-decoded, empty means
// "index.html", then the path, path + ".html", path + "/index.html" and "index.html" are tried.
std::optional<std::string> resolve_asset_key(std::string_view request_path,
                                             const std::function<bool(std::string_view)>& exists);

Result<std::string> brotli_decompress(std::span<const std::uint8_t> stream);

// "'sha256-<base64>'" of the bytes, the form a content-security policy lists.
std::string csp_sha256_source(std::string_view bytes);

// The bodies of the <script> elements without a src attribute, in document order.
std::vector<std::string> inline_script_bodies(std::string_view html);

}  // namespace kestrova
