/*
 * Wraps the addon folder and TOC file services as commands. Each handler reads its text arguments,
 * calls one service and turns the outcome into JSON, with null standing for an absent value or for
 * a success that has nothing to report.
 */
#include "app/command_registry.hpp"
#include "commands/register.hpp"
#include "services/addons/addon_folder_scan.hpp"
#include "services/addons/toc_file.hpp"

namespace kestrova {
namespace {

// Keeps an absent text apart from an empty one: no value becomes null, while "" stays an empty
// string.
json optional_text(const std::optional<std::string>& text) {
    return text ? json(*text) : json(nullptr);
}

Result<json> scan_addon_folder_metadata_command(const CommandArgs& args, CommandContext&) {
    return json(KESTROVA_TRY(scan_addon_folder_metadata(args.text("addonsDir"))));
}

Result<json> read_toc_title_command(const CommandArgs& args, CommandContext&) {
    return optional_text(KESTROVA_TRY(read_toc_title(args.text("tocFilePath"))));
}

Result<json> read_toc_version_command(const CommandArgs& args, CommandContext&) {
    return optional_text(KESTROVA_TRY(read_toc_version(args.text("tocFilePath"))));
}

Result<json> update_toc_version_command(const CommandArgs& args, CommandContext&) {
    // The update yields no value of its own, so null is answered once it has succeeded.
    KESTROVA_TRY_VOID(update_toc_version(args.text("addonPath"), args.text("version")));
    return json(nullptr);
}

Result<json> read_toc_dependencies_command(const CommandArgs& args, CommandContext&) {
    return json(KESTROVA_TRY(read_toc_dependencies(args.text("tocFilePath"))));
}

}  // namespace

// The strings are the names that calls are matched against, so changing one changes what the page
// has to send, while the handler functions can be renamed freely.
void register_addon_metadata_commands(CommandRegistry& registry) {
    registry.add("scan_addon_folder_metadata", scan_addon_folder_metadata_command);
    registry.add("read_toc_title", read_toc_title_command);
    registry.add("read_toc_version", read_toc_version_command);
    registry.add("update_toc_version", update_toc_version_command);
    registry.add("read_toc_dependencies", read_toc_dependencies_command);
}

}  // namespace kestrova
