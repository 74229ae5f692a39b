// The only file that includes libsecret.
#include <libsecret/secret.h>
#include <memory>

#include "core/app_data.hpp"
#include "core/paths.hpp"
#include "kestrova/build_settings.hpp"
#include "services/account/token_store.hpp"

namespace kestrova {
namespace {

// Lets unique_ptr free what the library hands out. The deleter is not called for null, so an unset
// error needs no check.
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

const SecretSchema* token_schema() {
    // Both are static because the schema keeps the raw pointer from `name.c_str()` and its own
    // address is used after this function returns. With SECRET_SCHEMA_NONE the schema name takes
    // part in matching, so changing it would leave stored tokens unfound.
    static const std::string name = std::string(build::kIdentifier) + ".AuthToken";
    static const SecretSchema schema = {
        name.c_str(),
        SECRET_SCHEMA_NONE,
        {
            {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"data-folder", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// The item is keyed by the data folder, so each data folder keeps its own sign-in.
Result<std::string> data_folder_key() {
    return path_to_string(KESTROVA_TRY(app_data_dir()));
}

CommandError secret_error(const char* what, const GError* error) {
    return command_error_formatted("IO_ERROR",
                                   std::string(what) + ": " + (error ? error->message : "unknown error"));
}

}  // namespace

bool SecretServiceTokenStore::available() {
    GError* raw = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw);
    ErrorPtr error(raw);
    if (service == nullptr) return false;
    // Getting the proxy does not prove a service owns the name; opening a session does.
    raw = nullptr;
    const bool answered = secret_service_ensure_session_sync(service, nullptr, &raw) != FALSE;
    ErrorPtr session_error(raw);
    // Released only after the session attempt, whichever way it went; the early return above has
    // no reference to release.
    g_object_unref(service);
    return answered;
}

Result<StoredToken> SecretServiceTokenStore::read() {
    const auto folder = KESTROVA_TRY(data_folder_key());
    const auto application = std::string(build::kIdentifier);
    GError* raw = nullptr;
    // Binary values keep a token byte for byte, NUL included.
    ValuePtr value(secret_password_lookup_binary_sync(token_schema(), nullptr, &raw, "application",
                                                      application.c_str(), "data-folder", folder.c_str(),
                                                      nullptr));
    ErrorPtr error(raw);
    // A null value alone is ambiguous: with an error the lookup failed, without one no item
    // matched. Only the second case goes on to the file, so a failing service is not mistaken for
    // a missing token.
    if (error) return StoredToken{StoredToken::State::Unreadable, {}};
    if (value) {
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        // Copied with its explicit length before `value` releases the secret.
        return StoredToken{StoredToken::State::Present, std::string(bytes, length)};
    }

    // The legacy token is in memory before the write below erases its file. If storing fails,
    // write returns ahead of that erase, so the file stays and the next read tries again.
    auto legacy = KESTROVA_TRY(m_file.read());
    // A token left in the file moves into the Secret Service; it is the answer either way.
    if (legacy.state == StoredToken::State::Present && !legacy.bytes.empty()) (void)write(legacy.bytes);
    return legacy;
}

Result<void> SecretServiceTokenStore::write(std::string_view token) {
    const auto folder = KESTROVA_TRY(data_folder_key());
    const auto application = std::string(build::kIdentifier);
    ValuePtr secret(secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain"));
    const std::string label = std::string(build::kProductName) + " sign-in token";
    GError* raw = nullptr;
    // The attributes must be the same pair that read and erase pass, or the item would not be
    // found again. The nullptr ends the list.
    const gboolean stored = secret_password_store_binary_sync(
        token_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.get(), nullptr, &raw, "application",
        application.c_str(), "data-folder", folder.c_str(), nullptr);
    ErrorPtr error(raw);
    if (!stored) return fail(secret_error("Could not store the token in the Secret Service", error.get()));
    // The file goes only once the service holds the token, so a failed store does not cost the
    // existing copy.
    return m_file.erase();
}

Result<void> SecretServiceTokenStore::erase() {
    const auto folder = KESTROVA_TRY(data_folder_key());
    const auto application = std::string(build::kIdentifier);
    GError* raw = nullptr;
    // The return value is FALSE also when nothing matched, so only the error tells a failure from
    // a token that was not there.
    secret_password_clear_sync(token_schema(), nullptr, &raw, "application", application.c_str(),
                               "data-folder", folder.c_str(), nullptr);
    ErrorPtr error(raw);
    if (error) return fail(secret_error("Could not remove the token from the Secret Service", error.get()));
    // The file has to go too, since read falls back to it and a leftover would bring the token
    // back.
    return m_file.erase();
}

}  // namespace kestrova
