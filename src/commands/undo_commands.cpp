/*
 * Moves addon folders into an undo area, and restores or purges them later. Staging answers with
 * the service's result, and the restore and purge commands then name a staged set by its undoId
 * within the same addonsDir. Sets staged for a placement can also be marked with how that
 * placement ended.
 */
#include "app/command_registry.hpp"
#include "commands/register.hpp"
#include "services/addons/undo_staging.hpp"

namespace kestrova {
namespace {

Result<json> stage_command(const CommandArgs& args, CommandContext&) {
    // Only an explicit true stages for a placement; absent, null and false all mean a deletion.
    const auto for_what = args.opt_bool("placement").value_or(false) ? StageFor::Placement : StageFor::Delete;
    return json(KESTROVA_TRY(
        stage_addon_folders_for_undo(args.text("addonsDir"), args.text_list("folderNames"), {}, for_what)));
}

Result<json> restore_command(const CommandArgs& args, CommandContext&) {
    return json(KESTROVA_TRY(restore_staged_addon_folders(args.text("addonsDir"), args.text("undoId"))));
}

Result<json> purge_command(const CommandArgs& args, CommandContext&) {
    KESTROVA_TRY_VOID(purge_staged_addon_folders(args.text("addonsDir"), args.text("undoId")));
    return json(nullptr);
}

Result<json> purge_stale_command(const CommandArgs& args, CommandContext&) {
    // Without keepIds the list is empty, so no set is named as one to keep.
    const auto keep_ids = args.opt_text_list("keepIds").value_or(std::vector<std::string>{});
    KESTROVA_TRY_VOID(purge_stale_addon_undo(args.text("addonsDir"), keep_ids));
    return json(nullptr);
}

Result<json> mark_placement_command(const CommandArgs& args, CommandContext&) {
    const auto outcome = args.text("outcome");
    // Checked before anything is marked. The choice below relies on it, since it treats every text
    // other than finished as keptAside.
    if (outcome != "finished" && outcome != "keptAside") return fail("INVALID_ARGS", "Unknown placement outcome");
    KESTROVA_TRY_VOID(mark_staged_placement(args.text("addonsDir"), args.text_list("undoIds"),
                                            outcome == "finished" ? PlacementOutcome::Finished
                                                                  : PlacementOutcome::KeptAside));
    return json(nullptr);
}

}  // namespace

void register_undo_commands(CommandRegistry& registry) {
    registry.add("stage_addon_folders_for_undo", stage_command);
    registry.add("restore_staged_addon_folders", restore_command);
    registry.add("purge_staged_addon_folders", purge_command);
    registry.add("purge_stale_addon_undo", purge_stale_command);
    registry.add("mark_staged_placement", mark_placement_command);
}

}  // namespace kestrova
