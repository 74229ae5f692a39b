/*
 * Turns the page's CurseForge requests into calls to the network tasks and returns their JSON or
 * error unchanged. Required ids and texts are read with text and u64, while the opt_ readers leave
 * a missing value unset for the task to deal with. Every handler also hands over args.called_at(),
 * so the task knows when the page made the call.
 */
#include "app/command_registry.hpp"
#include "commands/register.hpp"
#include "services/network/curseforge.hpp"

namespace kestrova {
namespace {

Result<json> curseforge_search(const CommandArgs& args, CommandContext&) {
    // Only the game version is required. A new filter needs a member here and the same argument
    // name on the page's side.
    CurseForgeSearchArgs search;
    search.game_version = args.text("gameVersion");
    search.search_filter = args.opt_text("searchFilter");
    search.category_id = args.opt_u64("categoryId");
    search.sort_field = args.opt_u32("sortField");
    search.sort_order = args.opt_text("sortOrder");
    search.index = args.opt_u32("index");
    search.page_size = args.opt_u32("pageSize");
    return curseforge_search_task(search, args.called_at());
}

Result<json> curseforge_categories(const CommandArgs& args, CommandContext&) {
    return curseforge_categories_task(args.called_at());
}

Result<json> curseforge_addon_files(const CommandArgs& args, CommandContext&) {
    // This is the one task here that also takes a sleeper, which comes before the call time in the
    // argument list.
    return curseforge_addon_files_task(args.u64("addonId"), args.opt_u64("gameVersionTypeId"), args.opt_text("gameVersion"),
                                       real_sleeper(), args.called_at());
}

Result<json> curseforge_addon_details(const CommandArgs& args, CommandContext&) {
    return curseforge_addon_details_task(args.u64("addonId"), args.called_at());
}

Result<json> curseforge_download_url(const CommandArgs& args, CommandContext&) {
    return curseforge_download_url_task(args.u64("modId"), args.u64("fileId"), args.called_at());
}

}  // namespace

void register_curseforge_commands(CommandRegistry& registry) {
    registry.add("curseforge_search", curseforge_search);
    registry.add("curseforge_categories", curseforge_categories);
    registry.add("curseforge_addon_files", curseforge_addon_files);
    registry.add("curseforge_addon_details", curseforge_addon_details);
    registry.add("curseforge_download_url", curseforge_download_url);
}

}  // namespace kestrova
