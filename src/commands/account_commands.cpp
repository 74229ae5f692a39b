#include "app/command_registry.hpp"
#include "commands/register.hpp"
#include "kestrova/build_settings.hpp"
#include "services/accounts.hpp"

namespace kestrova {

void register_account_commands(CommandRegistry& registry) {
    registry.add("get_or_create_uuid",
                 [](const CommandArgs&, CommandContext&) { return get_or_create_uuid(); });
    registry.add("store_uuid",
                 [](const CommandArgs& args, CommandContext&) { return store_uuid(args.text("uuid")); });
    registry.add("store_auth_token", [](const CommandArgs& args, CommandContext&) {
        return store_auth_token(default_token_store(), args.text("token"), args.opt_text("backendUrl"));
    });
    registry.add("retrieve_auth_token", [](const CommandArgs&, CommandContext&) {
        return retrieve_auth_token(default_token_store(), build::kBackendUrl);
    });
    registry.add("clear_auth_token",
                 [](const CommandArgs&, CommandContext&) { return clear_auth_token(default_token_store()); });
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
    registry.add("is_safe_storage_available", [](const CommandArgs&, CommandContext&) -> Result<json> {
        return safe_storage_availability(default_token_store());
    });
}

}  // namespace kestrova
