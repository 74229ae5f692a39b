/*
 * Checks the game folder for the page: the version of the executable, the interface and addons
 * folders, and the addons path to use. The handlers differ in how they report: some services can
 * fail and their error is passed on, while the two folder checks always produce an answer.
 */
#include "app/command_registry.hpp"
#include "commands/register.hpp"
#include "services/game/exe_version.hpp"
#include "services/game/game_folder.hpp"

namespace kestrova {
namespace {

Result<json> wow_version(const CommandArgs& args, CommandContext&) {
    const auto version = KESTROVA_TRY(check_wow_version(args.text("filePath")));
    // Null stands for a check that ran but found no version, which the page can tell apart from an
    // error.
    return version ? json(*version) : json(nullptr);
}

Result<json> interface_folder(const CommandArgs& args, CommandContext&) {
    // No KESTROVA_TRY here, as the check returns a plain value and has no error to pass on.
    return json(check_interface_folder(args.text("directoryPath")));
}

Result<json> addons_folder(const CommandArgs& args, CommandContext&) {
    return json(check_addons_folder(args.text("directoryPath")));
}

Result<json> ensure_addons(const CommandArgs& args, CommandContext&) {
    KESTROVA_TRY_VOID(ensure_addons_folder(args.text("directoryPath")));
    return json(nullptr);
}

Result<json> resolve_addons(const CommandArgs& args, CommandContext&) {
    return json(KESTROVA_TRY(resolve_addons_dir(args.text("directoryPath"))));
}

}  // namespace

void register_game_folder_commands(CommandRegistry& registry) {
    registry.add("check_wow_version", wow_version);
    registry.add("check_interface_folder", interface_folder);
    registry.add("check_addons_folder", addons_folder);
    registry.add("ensure_addons_folder", ensure_addons);
    registry.add("resolve_addons_dir", resolve_addons);
}

}  // namespace kestrova
