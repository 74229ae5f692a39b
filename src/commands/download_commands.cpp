/*
 * Saves a ZIP whose contents the page supplies, or downloads one from a URL, and answers with the
 * service's result.
 */
#include "app/command_registry.hpp"
#include "commands/register.hpp"
#include "services/addons/zip_download.hpp"

namespace kestrova {
namespace {

Result<json> save_zip_file_command(const CommandArgs& args, CommandContext&) {
    return json(KESTROVA_TRY(save_zip_file(args.text("fileName"), args.text("contents"))));
}

Result<json> download_zip_from_url_command(const CommandArgs& args, CommandContext& context) {
    // The braces fill the members in order, so this order must match ZipDownloadArgs. Without a
    // progressId the last one stays unset.
    ZipDownloadArgs download{args.text("url"), args.text("fileName"), args.opt_text("progressId")};
    return json(KESTROVA_TRY(download_zip_from_url(download, context.events)));
}

}  // namespace

void register_download_commands(CommandRegistry& registry) {
    registry.add("save_zip_file", save_zip_file_command);
    registry.add("download_zip_from_url", download_zip_from_url_command);
}

}  // namespace kestrova
