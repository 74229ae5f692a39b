/*
 * Fills the registry with the commands of every area by calling the registration functions in
 * turn. A new area needs a declaration in register.hpp and a call here; without the call, this
 * function leaves its commands out of the registry.
 */
#include "app/command_registry.hpp"
#include "commands/register.hpp"

namespace kestrova {

void register_all_commands(CommandRegistry& registry) {
    register_app_commands(registry);
    register_devlog_commands(registry);
    register_cache_commands(registry);
    register_open_commands(registry);
    register_http_commands(registry);
    register_account_commands(registry);
    register_game_folder_commands(registry);
    register_launch_commands(registry);
    register_monitor_commands(registry);
    register_file_commands(registry);
    register_download_commands(registry);
    register_extract_commands(registry);
    register_addon_metadata_commands(registry);
    register_undo_commands(registry);
    register_permission_commands(registry);
    register_curseforge_commands(registry);
    register_github_commands(registry);
    register_setup_commands(registry);
    register_updater_commands(registry);
}

}  // namespace kestrova
