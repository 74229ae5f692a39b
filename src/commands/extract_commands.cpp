/*
 * Unpacks a ZIP the user has named into a given folder; the page gets null on success and the
 * error from extract_user_zip otherwise.
 */
#include "app/command_registry.hpp"
#include "commands/register.hpp"
#include "services/addons/zip_extract.hpp"

namespace kestrova {
namespace {

Result<json> extract_zip_command(const CommandArgs& args, CommandContext&) {
    KESTROVA_TRY_VOID(extract_user_zip(args.text("zipPath"), args.text("extractPath")));
    return json(nullptr);
}

}  // namespace

void register_extract_commands(CommandRegistry& registry) {
    registry.add("extract_zip", extract_zip_command);
}

}  // namespace kestrova
