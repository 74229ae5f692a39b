/*
 * Starts and stops the watching of a game executable, updates the realm list text kept with it,
 * and reads or deletes recorded play sessions. The first three act on the monitor shared through
 * the command context, while the session commands go to the session store without it.
 */
#include "app/command_registry.hpp"
#include "commands/register.hpp"
#include "services/game/game_exe_path.hpp"
#include "services/game/game_monitor.hpp"
#include "services/game/play_sessions.hpp"

namespace kestrova {
namespace {

Result<json> start_monitoring(const CommandArgs& args, CommandContext& context) {
    const auto exe = args.text("exePath");
    // Run for its error only; a path that is refused never reaches the monitor.
    KESTROVA_TRY(require_game_executable(exe));
    context.monitor.start(exe, args.opt_text("serverId"), args.opt_u64("intervalMs"), context.events);
    return json(nullptr);
}

Result<json> stop_monitoring(const CommandArgs& args, CommandContext& context) {
    // The executable is not checked here, unlike on starting, so a watch can still be stopped
    // after the file has gone.
    context.monitor.stop(args.text("exePath"));
    return json(nullptr);
}

Result<json> update_realmlist(const CommandArgs& args, CommandContext& context) {
    const auto exe = args.text("exePath");
    KESTROVA_TRY(require_game_executable(exe));
    // An absent realmlist becomes empty text, so the monitor is always given a string.
    context.monitor.set_realmlist(exe, args.opt_text("realmlist").value_or(""));
    return json(nullptr);
}

Result<json> sessions(const CommandArgs& args, CommandContext&) {
    return load_sessions(args.text("exePath"));
}

Result<json> remove_session(const CommandArgs& args, CommandContext&) {
    return delete_session(args.text("exePath"), args.u64("index"));
}

Result<json> remove_all_sessions(const CommandArgs& args, CommandContext&) {
    return clear_sessions(args.text("exePath"));
}

}  // namespace

void register_monitor_commands(CommandRegistry& registry) {
    registry.add("start_process_monitoring", start_monitoring);
    registry.add("stop_process_monitoring", stop_monitoring);
    registry.add("update_session_realmlist", update_realmlist);
    registry.add("load_sessions", sessions);
    registry.add("delete_session", remove_session);
    registry.add("clear_sessions", remove_all_sessions);
}

}  // namespace kestrova
