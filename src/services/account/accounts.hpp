#pragma once

#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/main_thread.hpp"
#include "core/result.hpp"
#include "services/account/token_store.hpp"

namespace kestrova {

// Trims white space at both ends, then every trailing "/".
std::string normalize_backend_url(std::string_view url);

// The account files of the data folder: installation identifier, sign-in token (bound to the
// backend it came from), stored user, legacy guest session and the guest flag. Each call reads,
// changes and writes its file whole. Expected absences are answers with `success` false.
Result<json> get_or_create_uuid();
Result<json> store_uuid(std::string_view uuid);

// The token commands may run on a worker, since a Secret Service call can wait on a keyring
// prompt; their state.json part goes through `on_main`, beside the sync commands that share it.
Result<json> store_auth_token(TokenStore& tokens, std::string_view token,
                              const std::optional<std::string>& backend_url, const RunOnMain& on_main = run_inline);
// `builtin_backend_url` is the backend this build talks to; a token stored for another is dropped.
Result<json> retrieve_auth_token(TokenStore& tokens, std::string_view builtin_backend_url,
                                 const RunOnMain& on_main = run_inline);
Result<json> clear_auth_token(TokenStore& tokens, const RunOnMain& on_main = run_inline);

Result<json> store_user(const json& user);
Result<json> retrieve_user();
Result<json> clear_user();

Result<json> store_guest_session(const json& guest_data);
Result<json> retrieve_guest_session();
Result<json> clear_guest_session();

Result<json> check_guest_mode();
Result<json> set_guest_mode(bool is_guest);

json safe_storage_availability(const TokenStore& tokens);

}  // namespace kestrova
