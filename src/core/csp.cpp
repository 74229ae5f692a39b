/*
 * Builds the content security policy for an HTML page with nonces on its inline elements.
 * apply_nonces comes first: it puts fresh nonces in place of the placeholders and records which
 * kinds it used. compose_page_csp takes that page, parses the configured policy, adds script
 * hashes and the recorded nonces, and formats the result, so the policy and the HTML carry the
 * same values.
 */
#include "core/csp.hpp"

#include <sodium.h>
#include <algorithm>
#include <cstdlib>

namespace kestrova {
namespace {

std::vector<std::string> split_blanks(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(" \t\r\n", at);
        if (start == std::string_view::npos) break;
        // The last word has no blank after it; min turns the npos result into the end of the text.
        const std::size_t end = std::min(text.find_first_of(" \t\r\n", start), text.size());
        parts.emplace_back(text.substr(start, end - start));
        at = end;
    }
    return parts;
}

bool replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
    bool replaced = false;
    // The search resumes behind the inserted value, so a value that contains the placeholder
    // cannot loop forever.
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
        replaced = true;
    }
    return replaced;
}

}  // namespace

std::vector<CspDirective> parse_csp(std::string_view policy) {
    std::vector<CspDirective> directives;
    std::size_t at = 0;
    // Empty pieces are dropped, so "img-src *;; font-src *;" gives two directives and an empty
    // policy gives none.
    while (at <= policy.size()) {
        const std::size_t end = std::min(policy.find(';', at), policy.size());
        auto words = split_blanks(policy.substr(at, end - at));
        if (!words.empty()) {
            CspDirective directive{std::move(words.front()), {}};
            directive.sources.assign(std::make_move_iterator(words.begin() + 1),
                                     std::make_move_iterator(words.end()));
            directives.push_back(std::move(directive));
        }
        at = end + 1;
    }
    return directives;
}

std::string format_csp(const std::vector<CspDirective>& directives) {
    std::string out;
    for (const auto& directive : directives) {
        if (!out.empty()) out += "; ";
        out += directive.name;
        for (const auto& source : directive.sources) out += " " + source;
    }
    return out;
}

void add_csp_sources(std::vector<CspDirective>& directives, std::string_view name,
                     std::span<const std::string> sources) {
    auto it = std::find_if(directives.begin(), directives.end(),
                           [&](const CspDirective& d) { return d.name == name; });
    if (it == directives.end()) {
        directives.push_back({std::string(name), {}});
        // push_back may move the vector's storage, so the iterator is taken anew.
        it = directives.end() - 1;
    }
    for (const auto& source : sources) {
        if (std::find(it->sources.begin(), it->sources.end(), source) == it->sources.end()) {
            it->sources.push_back(source);
        }
    }
}

NoncedPage apply_nonces(std::string html, const std::function<std::string()>& fresh_nonce) {
    NoncedPage page;
    // A kind whose placeholder is absent draws no nonce and stays unset, which later keeps it out
    // of the policy.
    if (html.find(kScriptNoncePlaceholder) != std::string::npos) {
        page.script_nonce = fresh_nonce();
        replace_all(html, kScriptNoncePlaceholder, *page.script_nonce);
    }
    if (html.find(kStyleNoncePlaceholder) != std::string::npos) {
        page.style_nonce = fresh_nonce();
        replace_all(html, kStyleNoncePlaceholder, *page.style_nonce);
    }
    page.html = std::move(html);
    return page;
}

std::string compose_page_csp(std::string_view base_policy, std::span<const std::string> script_hashes,
                             const NoncedPage& page) {
    auto directives = parse_csp(base_policy);
    std::vector<std::string> script_sources(script_hashes.begin(), script_hashes.end());
    if (page.script_nonce) script_sources.push_back("'nonce-" + *page.script_nonce + "'");
    // With neither hashes nor a nonce the directive is left alone; adding an empty list could
    // create a script-src without sources, which blocks all scripts.
    if (!script_sources.empty()) add_csp_sources(directives, "script-src", script_sources);
    if (page.style_nonce) {
        // With the nonce "abc", a base policy of "default-src 'self'" becomes "default-src 'self';
        // style-src 'nonce-abc'".
        const std::string style_sources[] = {"'nonce-" + *page.style_nonce + "'"};
        add_csp_sources(directives, "style-src", style_sources);
    }
    return format_csp(directives);
}

std::string random_csp_nonce() {
    // sodium_init answers 1 when the library is already initialised, so only a negative result is
    // a failure.
    if (sodium_init() < 0) std::abort();
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    // 16 bytes take 22 characters without padding, plus the terminating null that the macro counts
    // in.
    char encoded[sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(encoded, sizeof encoded, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return encoded;
}

}  // namespace kestrova
