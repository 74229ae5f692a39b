#pragma once

namespace kestrova {

class CommandRegistry;

// One registration function per area; each binds the area's command names to their handlers.
void register_app_commands(CommandRegistry& registry);         // settings and application facts
void register_devlog_commands(CommandRegistry& registry);      // developer log
void register_cache_commands(CommandRegistry& registry);       // cache size and clean-up
void register_open_commands(CommandRegistry& registry);        // opening URLs, folders, dialogs
void register_http_commands(CommandRegistry& registry);        // http_request proxy
void register_account_commands(CommandRegistry& registry);     // device id, token, user, guest
void register_game_folder_commands(CommandRegistry& registry); // game folder checks, exe version
void register_launch_commands(CommandRegistry& registry);      // realm list, launch, restart
void register_monitor_commands(CommandRegistry& registry);     // game monitor, play sessions
void register_file_commands(CommandRegistry& registry);        // guarded file commands
void register_download_commands(CommandRegistry& registry);    // ZIP save and download
void register_extract_commands(CommandRegistry& registry);     // ZIP extraction
void register_addon_metadata_commands(CommandRegistry& registry);  // .toc and tracking scan
void register_undo_commands(CommandRegistry& registry);        // undo staging
void register_permission_commands(CommandRegistry& registry);  // locked files, permission repair
void register_curseforge_commands(CommandRegistry& registry);
void register_github_commands(CommandRegistry& registry);
void register_setup_commands(CommandRegistry& registry);       // first run, backup export/import
void register_updater_commands(CommandRegistry& registry);

void register_all_commands(CommandRegistry& registry);

}  // namespace kestrova
