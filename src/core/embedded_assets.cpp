/*
 * Looks up files built into the program, unpacks their Brotli streams and produces the script
 * hashes that a content-security policy lists. A request path goes through resolve_asset_key,
 * which yields a key, and find turns that key into an entry whose bytes brotli_decompress expands.
 * The hash side is separate: inline_script_bodies cuts the scripts out of a page,
 * csp_sha256_source hashes a body, and csp_hashes_for joins stored lists. Nothing here changes
 * shared state, but find relies on the files being sorted by path.
 */
#include "core/embedded_assets.hpp"

#include <brotli/decode.h>
#include <sodium.h>
#include <algorithm>
#include <memory>

#include "core/base64.hpp"
#include "core/text.hpp"

namespace kestrova {
namespace {

// Needs a tag that starts with "<script", so a match of "src" has a character before it to
// inspect. Whitespace before and "=" after are required, which is why "data-src=" does not count.
bool has_src_attribute(std::string_view tag) {
    std::string lower = ascii_lowercase(tag);
    for (std::size_t at = lower.find("src"); at != std::string::npos; at = lower.find("src", at + 1)) {
        const char before = lower[at - 1];
        if (before != ' ' && before != '\t' && before != '\n' && before != '\r') continue;
        std::size_t after = at + 3;
        while (after < lower.size() && (lower[after] == ' ' || lower[after] == '\t')) ++after;
        if (after < lower.size() && lower[after] == '=') return true;
    }
    return false;
}

}  // namespace

const EmbeddedFile* EmbeddedAssets::find(std::string_view key) const {
    // Binary search gives the first path not less than the key, so a missing key lands on its
    // successor or on the end; the equality test below turns both into null.
    auto it = std::lower_bound(files.begin(), files.end(), key,
                               [](const EmbeddedFile& file, std::string_view k) { return file.path < k; });
    if (it == files.end() || it->path != key) return nullptr;
    return &*it;
}

std::vector<std::string> EmbeddedAssets::csp_hashes_for(std::string_view key) const {
    std::vector<std::string> hashes(script_hashes.begin(), script_hashes.end());
    for (const auto& page : page_hashes) {
        // There is no early exit, so several entries with the same path all contribute their
        // hashes.
        if (page.path == key) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
    }
    return hashes;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist: in "%41" at i = 0, i + 2 is 2 and the size is 3, giving 4 * 16 +
        // 1 = 65, "A". In "%4" the percent sign is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_digit_value(text[i + 1]);
            const int low = hex_digit_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::optional<std::string> resolve_asset_key(std::string_view request_path,
                                             const std::function<bool(std::string_view)>& exists) {
    if (request_path.ends_with('/')) request_path.remove_suffix(1);
    std::string path = percent_decode(request_path);
    if (path.empty()) path = "index.html";
    // This runs after decoding, so a leading slash written as "%2F" is dropped too, and the
    // candidates below start with exactly the one slash they add.
    if (path.starts_with('/')) path.erase(0, 1);
    // Order decides: "/docs/" becomes "docs" and tries "/docs", "/docs.html", "/docs/index.html",
    // then the start page, so nullopt means that even "/index.html" does not exist.
    const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                      "/index.html"};
    for (const auto& key : candidates) {
        if (exists(key)) return key;
    }
    return std::nullopt;
}

Result<std::string> brotli_decompress(std::span<const std::uint8_t> stream) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!state) return fail("IO_ERROR", "brotli decoder could not be created");
    std::string out;
    const std::uint8_t* next_in = stream.data();
    std::size_t available_in = stream.size();
    std::uint8_t buffer[65536];
    for (;;) {
        std::uint8_t* next_out = buffer;
        std::size_t available_out = sizeof buffer;
        const auto status = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                          &available_out, &next_out, nullptr);
        // Appended before the status is looked at, because the last bytes arrive together with
        // SUCCESS.
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
        if (status == BROTLI_DECODER_RESULT_SUCCESS) return out;
        if (status == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        // All input was handed over at the start, so a request for more can only mean that the
        // stream ended early; an empty stream ends here too.
        if (status == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
            return fail("IO_ERROR", "brotli stream is truncated");
        }
        return fail("IO_ERROR", std::string("brotli stream is corrupt: ") +
                                    BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
    }
}

// The digest covers the exact bytes, so a body must be passed unchanged, whitespace included. The
// single quotes belong to the result.
std::string csp_sha256_source(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return "'sha256-" + encode_base64({reinterpret_cast<const char*>(digest), sizeof digest}) + "'";
}

std::vector<std::string> inline_script_bodies(std::string_view html) {
    std::vector<std::string> bodies;
    // Searches run on the lowercase copy while bodies are cut from the original, which works
    // because both share the same offsets.
    const std::string lower = ascii_lowercase(html);
    std::size_t at = 0;
    while ((at = lower.find("<script", at)) != std::string::npos) {
        const std::size_t name_end = at + 7;
        // Rejects longer names such as "<scripts>": the character after the seven of "<script"
        // must end the name.
        if (name_end < lower.size() && lower[name_end] != '>' && lower[name_end] != ' ' &&
            lower[name_end] != '\t' && lower[name_end] != '\n' && lower[name_end] != '\r') {
            at = name_end;
            continue;
        }
        const std::size_t tag_end = lower.find('>', name_end);
        if (tag_end == std::string::npos) break;
        const std::size_t close = lower.find("</script", tag_end + 1);
        if (close == std::string::npos) break;
        if (!has_src_attribute(std::string_view(html).substr(at, tag_end - at))) {
            // In "<script>a</script>" tag_end is 7 and close is 9, so one character from offset 8
            // is taken.
            bodies.emplace_back(html.substr(tag_end + 1, close - tag_end - 1));
        }
        at = close + 8;
    }
    return bodies;
}

}  // namespace kestrova
