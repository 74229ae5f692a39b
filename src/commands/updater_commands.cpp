#include "app/command_registry.hpp"
#include "commands/register.hpp"
#include "services/updater/package_installer.hpp"
#include "services/updater/update_check.hpp"
#include "services/updater/update_state.hpp"
#include "services/updater/updater_ports.hpp"

namespace kestrova {
namespace {

// Every outcome travels as an update event; the answer only says the run is over.
Result<json> check_for_updates(const CommandArgs&, CommandContext& context) {
    run_update_check(context.events, context.update_state, build_configured_updater);
    return json(nullptr);
}

Result<json> install_update_command(const CommandArgs&, CommandContext& context) {
    return install_update(context.update_state, [] {
        return restart_into_installed_program(current_package_installer_environment());
    });
}

}  // namespace

void register_updater_commands(CommandRegistry& registry) {
    registry.add("check_for_updates", check_for_updates);
    registry.add("install_update", install_update_command);
}

}  // namespace kestrova
