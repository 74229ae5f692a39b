/*
 * Ties the account command names to the account services. Each handler takes its named arguments
 * out of the call, passes them to one service function and returns that function's result. The
 * token handlers also draw on the context, which can supply the token store and the main-thread
 * runner; two helpers fill in defaults where it does not.
 */
#include "app/command_registry.hpp"
#include "commands/register.hpp"
#include "kestrova/build_settings.hpp"
#include "services/account/accounts.hpp"

namespace kestrova {
namespace {

// A store set in the context wins over the default one, so a caller can swap it without touching
// the handlers. The result is a reference, so a store from the context has to outlive the command
// that uses it.
TokenStore& tokens_of(const CommandContext& context) {
    return context.tokens != nullptr ? *context.tokens : default_token_store();
}

// Falls back to run_inline when the context holds no runner, so the token services receive a
// runner either way.
RunOnMain main_of(const CommandContext& context) {
    return context.run_on_main ? context.run_on_main : RunOnMain(run_inline);
}

}  // namespace

// The token commands run on a worker (a Secret Service call may wait on a keyring prompt); their
// state.json part runs on the main thread beside the sync commands.
void register_account_commands(CommandRegistry& registry) {
    registry.add("get_or_create_uuid",
                 [](const CommandArgs&, CommandContext&) { return get_or_create_uuid(); });
    registry.add("store_uuid",
                 [](const CommandArgs& args, CommandContext&) { return store_uuid(args.text("uuid")); });
    // `backendUrl` is read as optional, so a call without it still reaches the service, which gets
    // the absence passed on.
    registry.add("store_auth_token", [](const CommandArgs& args, CommandContext& context) {
        return store_auth_token(tokens_of(context), args.text("token"), args.opt_text("backendUrl"),
                                main_of(context));
    });
    // The backend address comes from the build settings here and not from the page, unlike in
    // `store_auth_token`.
    registry.add("retrieve_auth_token", [](const CommandArgs&, CommandContext& context) {
        return retrieve_auth_token(tokens_of(context), build::kBackendUrl, main_of(context));
    });
    registry.add("clear_auth_token", [](const CommandArgs&, CommandContext& context) {
        return clear_auth_token(tokens_of(context), main_of(context));
    });
    // The user is handed on as a JSON value, with no type asked for at this point, whereas `text`
    // and `boolean` name the type they want.
    registry.add("store_user",
                 [](const CommandArgs& args, CommandContext&) { return store_user(args.value("user")); });
    registry.add("retrieve_user", [](const CommandArgs&, CommandContext&) { return retrieve_user(); });
    registry.add("clear_user", [](const CommandArgs&, CommandContext&) { return clear_user(); });
    registry.add("store_guest_session", [](const CommandArgs& args, CommandContext&) {
        return store_guest_session(args.value("guestData"));
    });
    registry.add("retrieve_guest_session",
                 [](const CommandArgs&, CommandContext&) { return retrieve_guest_session(); });
    registry.add("clear_guest_session",
                 [](const CommandArgs&, CommandContext&) { return clear_guest_session(); });
    registry.add("check_guest_mode", [](const CommandArgs&, CommandContext&) { return check_guest_mode(); });
    registry.add("set_guest_mode", [](const CommandArgs& args, CommandContext&) {
        return set_guest_mode(args.boolean("isGuest"));
    });
    // The return type is spelled out so that the service's answer is converted to Result<json>;
    // the lambdas without one return their service's own type.
    registry.add("is_safe_storage_available", [](const CommandArgs&, CommandContext& context) -> Result<json> {
        return safe_storage_availability(tokens_of(context));
    });
}

}  // namespace kestrova
