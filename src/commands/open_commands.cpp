/*
 * Opens URLs, paths, folders and file dialogs through the desktop port held in the command
 * context. Each handler first asks desktop_of for the port, naming its own error code, and only
 * then calls the service. A missing desktop therefore reaches the page under the same
 * command-specific code.
 */
#include "app/command_registry.hpp"
#include "app/open_dialog_options.hpp"
#include "commands/register.hpp"
#include "services/desktop/opener.hpp"

namespace kestrova {
namespace {

// Without a desktop (a headless run) the commands fail the way the handler failing would.
Result<DesktopPort*> desktop_of(CommandContext& context, std::string_view code) {
    // Handlers dereference the returned pointer without a test of their own, so null must be
    // turned into an error here.
    if (context.desktop == nullptr) return fail(code, "No desktop is available.");
    return context.desktop;
}

Result<json> open_external_url_command(const CommandArgs& args, CommandContext& context) {
    auto* desktop = KESTROVA_TRY(desktop_of(context, "OPEN_URL_FAILED"));
    KESTROVA_TRY_VOID(open_external_url(*desktop, args.text("url")));
    return json(nullptr);
}

Result<json> open_path_command(const CommandArgs& args, CommandContext& context) {
    auto* desktop = KESTROVA_TRY(desktop_of(context, "OPEN_PATH_FAILED"));
    KESTROVA_TRY_VOID(open_user_path(*desktop, args.text("path")));
    return json(nullptr);
}

Result<json> show_item_in_folder_command(const CommandArgs& args, CommandContext& context) {
    auto* desktop = KESTROVA_TRY(desktop_of(context, "REVEAL_FAILED"));
    KESTROVA_TRY_VOID(show_item_in_folder(*desktop, args.text("filePath")));
    return json(nullptr);
}

// Options that fail to parse are treated like absent ones: value_or supplies a default request.
// The answer comes straight from show_open_dialog.
Result<json> show_open_dialog_command(const CommandArgs& args, CommandContext& context) {
    auto* desktop = KESTROVA_TRY(desktop_of(context, "IO_ERROR"));
    // A reference into args, not a copy, so it may be used only while args is alive.
    const json& options = args.value("options");
    // The channel has already checked the shape; absent options open a plain file dialog.
    auto request = options.is_null() ? OpenDialogRequest{}
                                     : parse_open_dialog_options(options).value_or(OpenDialogRequest{});
    return show_open_dialog(*desktop, request);
}

}  // namespace

void register_open_commands(CommandRegistry& registry) {
    registry.add("open_external_url", open_external_url_command);
    registry.add("open_path", open_path_command);
    registry.add("show_item_in_folder", show_item_in_folder_command);
    registry.add("show_open_dialog", show_open_dialog_command);
}

}  // namespace kestrova
