#include "app/command_registry.hpp"
#include "commands/register.hpp"
#include "services/game/game_launch.hpp"
#include "services/game/game_restart.hpp"

namespace kestrova {
namespace {

Result<json> launch(const CommandArgs& args, CommandContext& context) {
    const auto exe = args.text("exePath");
    KESTROVA_TRY_VOID(launch_exe(exe, args.value("serverData")));
    // Watched until it is seen and has ended, also when the user leaves its page at once.
    context.monitor.note_launch(exe);
    return json(nullptr);
}

Result<json> restart(const CommandArgs& args, CommandContext& context) {
    return restart_result_to_json(KESTROVA_TRY(restart_exe(context.monitor, args.text("exePath"))));
}

}  // namespace

void register_launch_commands(CommandRegistry& registry) {
    registry.add("launch_exe", launch);
    registry.add("restart_exe", restart);
}

}  // namespace kestrova
