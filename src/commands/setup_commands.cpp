/*
 * Serves the first-run setup and the export and import of a setup backup. The setup handlers share
 * context.setup_state, which decides whether setup is in force and is passed on when it finishes.
 * For backups the handlers gather clocks, archive functions and path checks into a ports structure
 * and give it to the service with the request.
 */
#include <ctime>

#include "app/command_registry.hpp"
#include "commands/register.hpp"
#include "core/app_data.hpp"
#include "core/file_helpers.hpp"
#include "services/addons/user_files.hpp"
#include "services/addons/zip_extract.hpp"
#include "services/setup/first_run.hpp"
#include "services/setup/setup_backup_export.hpp"
#include "services/setup/setup_backup_import.hpp"

namespace kestrova {
namespace {

Result<json> is_setup_mode(const CommandArgs&, CommandContext& context) {
    return is_first_run_in_force(context.setup_state);
}

Result<json> setup_context(const CommandArgs&, CommandContext& context) {
    return get_setup_context(context.setup_state, current_setup_environment());
}

// Runs on a worker: its paced pauses must not hold the window.
Result<json> finish(const CommandArgs&, CommandContext& context) {
    auto environment = current_setup_environment();
    // An empty run_on_main leaves the environment's own on_main in place, so a context without a
    // main thread runner still works.
    if (context.run_on_main) environment.on_main = context.run_on_main;
    return finish_setup(context.setup_state, context.window, context.events, environment);
}

std::int64_t now_unix_seconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

Result<json> export_backup(const CommandArgs& args, CommandContext& context) {
    // The clock is passed as a function the service can call later, whereas the archive opener
    // gets one time, fixed at this point.
    const SetupExportPorts ports{context.desktop, context.events, now_unix_seconds,
                                 zip_backup_archive_opener(std::time(nullptr))};
    return setup_manager_export(SetupExportRequest{args.text("sourceWowDir"), args.opt_text("backupType")},
                                ports);
}

Result<json> import_backup(const CommandArgs& args, CommandContext&) {
    const SetupImportPorts ports{
        [](const std::filesystem::path& archive, const std::filesystem::path& target) {
            return extract_zip_archive(archive, target);
        },
        app_data_dir, now_unix_millis,
        [](std::string_view archive) -> Result<std::filesystem::path> {
            // The archive path from the page goes through this guard, which can refuse it with an
            // error. The stated return type makes the guard's result convert to the one the port
            // expects.
            return guard_picked_or_user_path(archive);
        }};
    return setup_manager_import(SetupImportRequest{args.text("zipPath"), args.text("targetWowDir")}, ports);
}

}  // namespace

void register_setup_commands(CommandRegistry& registry) {
    registry.add("is_setup_mode", is_setup_mode);
    registry.add("get_setup_context", setup_context);
    registry.add("finish_setup", finish);
    registry.add("setup_manager_export", export_backup);
    registry.add("setup_manager_import", import_backup);
}

}  // namespace kestrova
