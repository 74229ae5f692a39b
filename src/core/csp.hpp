#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// Placeholders the page's HTML may carry in nonce attributes of its inline elements.
inline constexpr std::string_view kScriptNoncePlaceholder = "__KESTROVA_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__KESTROVA_STYLE_NONCE__";

struct CspDirective {
    std::string name;
    std::vector<std::string> sources;
};

// A policy as an ordered list of directives ("name src src; name src").
std::vector<CspDirective> parse_csp(std::string_view policy);
std::string format_csp(const std::vector<CspDirective>& directives);
// Appends sources to a directive (created at the end when missing), skipping ones already listed.
void add_csp_sources(std::vector<CspDirective>& directives, std::string_view name,
                     std::span<const std::string> sources);

// An HTML page with its placeholders replaced, and the nonces that were used.
struct NoncedPage {
    std::string html;
    std::optional<std::string> script_nonce;
    std::optional<std::string> style_nonce;
};

// Replaces every placeholder with a nonce drawn from `fresh_nonce` (one per kind per page).
NoncedPage apply_nonces(std::string html, const std::function<std::string()>& fresh_nonce);

// The policy served with an HTML page: the configured policy, the page's script hashes and nonce
// in script-src, its style nonce in style-src.
std::string compose_page_csp(std::string_view base_policy, std::span<const std::string> script_hashes,
                             const NoncedPage& page);

// A random nonce (URL-safe base64 of 16 random bytes).
std::string random_csp_nonce();

}  // namespace kestrova
