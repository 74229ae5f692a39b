#include "app/command_registry.hpp"
#include "commands/register.hpp"
#include "services/first_run.hpp"

namespace kestrova {
namespace {

Result<json> is_setup_mode(const CommandArgs&, CommandContext& context) {
    return is_first_run_in_force(context.setup_state);
}

Result<json> setup_context(const CommandArgs&, CommandContext& context) {
    return get_setup_context(context.setup_state, current_setup_environment());
}

Result<json> finish(const CommandArgs&, CommandContext& context) {
    return finish_setup(context.setup_state, context.window, context.events, current_setup_environment());
}

}  // namespace

void register_setup_commands(CommandRegistry& registry) {
    registry.add("is_setup_mode", is_setup_mode);
    registry.add("get_setup_context", setup_context);
    registry.add("finish_setup", finish);
}

}  // namespace kestrova
