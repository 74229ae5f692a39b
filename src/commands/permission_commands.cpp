/*
 * Finds files the application cannot change and repairs their permissions, for a single file, a
 * folder or the game's addons folder. The two checks and the addons folder repair return the
 * service's findings, while the other two repairs answer null on success.
 */
#include "app/command_registry.hpp"
#include "commands/register.hpp"
#include "services/addons/addon_permissions.hpp"

namespace kestrova {
namespace {

Result<json> detect_locked_files_command(const CommandArgs& args, CommandContext&) {
    return json(KESTROVA_TRY(detect_locked_files(args.text("folderPath"))));
}

// Takes the game directory, not the addons folder, as does fix_addons_folder_permissions_command;
// the other handlers are given the very file or folder to work on.
Result<json> check_addons_folder_writable_command(const CommandArgs& args, CommandContext&) {
    return json(KESTROVA_TRY(check_addons_folder_writable(args.text("gameDir"))));
}

Result<json> fix_file_permissions_command(const CommandArgs& args, CommandContext&) {
    KESTROVA_TRY_VOID(fix_file_permissions(args.text("filePath")));
    return json(nullptr);
}

Result<json> force_fix_permissions_command(const CommandArgs& args, CommandContext&) {
    KESTROVA_TRY_VOID(force_fix_permissions(args.text("folderPath")));
    return json(nullptr);
}

Result<json> fix_addons_folder_permissions_command(const CommandArgs& args, CommandContext&) {
    return json(KESTROVA_TRY(fix_addons_folder_permissions(args.text("gameDir"))));
}

}  // namespace

void register_permission_commands(CommandRegistry& registry) {
    registry.add("detect_locked_files", detect_locked_files_command);
    registry.add("check_addons_folder_writable", check_addons_folder_writable_command);
    registry.add("fix_file_permissions", fix_file_permissions_command);
    registry.add("force_fix_permissions", force_fix_permissions_command);
    registry.add("fix_addons_folder_permissions", fix_addons_folder_permissions_command);
}

}  // namespace kestrova
