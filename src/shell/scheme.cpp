/*
 * Answers the web view's requests for the application's own scheme with assets held in memory.
 * register_app_scheme ties serve to the web context, with the Parts as its data. Each request then
 * passes an origin check, a key lookup and decompression, and an HTML page also gets nonces and a
 * policy, before the body goes to WebKit as a stream. Each way through serve finishes the request
 * exactly once, with an error or a response.
 */
#include <libsoup/soup.h>

#include "core/csp.hpp"
#include "core/media_type.hpp"
#include "core/shell_channel.hpp"
#include "shell/shell_internal.hpp"

namespace kestrova::shell::detail {
namespace {

void finish_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& message) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void finish_not_found(WebKitURISchemeRequest* request, std::string_view path) {
    finish_error(request, G_IO_ERROR_NOT_FOUND, "asset not found: " + std::string(path));
}

void serve(WebKitURISchemeRequest* request, gpointer user_data) {
    auto& parts = *static_cast<ShellBuilder::Parts*>(user_data);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    // A string_view cannot be built from a null pointer, so a missing path becomes an empty one.
    const std::string_view path = raw_path != nullptr ? raw_path : "";
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (parts.assets == nullptr || uri == nullptr || !is_app_origin_uri(uri)) {
        finish_not_found(request, path);
        return;
    }
    const EmbeddedAssets& assets = *parts.assets;
    // The lambda lets resolve_asset_key test candidate keys. The lookup below dereferences its
    // result unchecked, so the key must be one that assets holds.
    const auto key = resolve_asset_key(path, [&](std::string_view k) { return assets.find(k) != nullptr; });
    if (!key) {
        finish_not_found(request, path);
        return;
    }
    auto bytes = brotli_decompress(assets.find(*key)->brotli);
    if (!bytes) {
        finish_error(request, G_IO_ERROR_FAILED, bytes.error().message);
        return;
    }
    // This must come before the body is moved out, as the type is judged from the bytes too.
    const std::string media_type(media_type_for(*key, *bytes));
    std::string body = std::move(*bytes);
    std::optional<std::string> policy;
    if (media_type == "text/html") {
        NoncedPage page = apply_nonces(std::move(body), random_csp_nonce);
        const auto hashes = assets.csp_hashes_for(*key);
        // The policy is composed from the page after its nonces are in, and before its html is
        // moved out.
        policy = compose_page_csp(parts.config->csp, hashes, page);
        body = std::move(page.html);
    }

    // The bytes own the body until WebKit has read the stream.
    auto* holder = new std::string(std::move(body));
    GBytes* bytes_out = g_bytes_new_with_free_func(
        holder->data(), holder->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, holder);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes_out);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes_out)));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, media_type.c_str());
    // The response takes ownership of the headers, so they are not released below with the other
    // three.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", media_type.c_str());
    if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes_out);
}

}  // namespace

// Needs parts.context to be set. WebKit keeps the address of parts for later requests, so the
// object must not move.
void register_app_scheme(ShellBuilder::Parts& parts) {
    const std::string scheme(kAppScheme);
    webkit_web_context_register_uri_scheme(parts.context, scheme.c_str(), serve, &parts, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(parts.context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace kestrova::shell::detail
