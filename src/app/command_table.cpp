/*
 * Declares which commands the page can call, whether each runs synchronously or on the pool and
 * which arguments it takes, and finds a row by name. build_table produces the rows, Index groups
 * pointers to them by name length, and index() builds one Index on first use and keeps it
 * unchanged. Row pointers from match_command therefore stay valid for tasks that run later.
 * extract_arguments checks a call against the argument rows, and handle_invoke uses the kind to
 * choose where it runs.
 */
#include "app/command_table.hpp"

#include <array>

#include "app/open_dialog_options.hpp"

namespace kestrova {
namespace {

constexpr auto Sync = CommandKind::Sync;
constexpr auto Async = CommandKind::Async;
constexpr auto Opt = Presence::Optional;

// These helpers keep the view they are given, so a key must be text that lives as long as the
// table; the rows pass string literals. Presence defaults to Required, so an argument that may be
// left out has to say Opt.
ArgDefinition text(std::string_view key, Presence p = Presence::Required) { return {key, ArgType::Text, p}; }
ArgDefinition boolean(std::string_view key, Presence p = Presence::Required) { return {key, ArgType::Bool, p}; }
ArgDefinition u32(std::string_view key, Presence p = Presence::Required) { return {key, ArgType::U32, p}; }
ArgDefinition u64(std::string_view key, Presence p = Presence::Required) { return {key, ArgType::U64, p}; }
ArgDefinition text_list(std::string_view key, Presence p = Presence::Required) { return {key, ArgType::TextList, p}; }
ArgDefinition text_map(std::string_view key, Presence p = Presence::Required) { return {key, ArgType::TextMap, p}; }
// Only presence is checked: {"user": null} passes for store_user, while {} is refused with
// "command store_user missing required key user".
ArgDefinition any(std::string_view key) { return {key, ArgType::Any, Presence::Required}; }
// The name serves refusal texts only. A serverData of "x" answers "invalid type: string "x",
// expected struct ServerLaunchData", while an object passes whatever its fields are, so they reach
// the handler unchecked.
ArgDefinition record(std::string_view key, std::string_view name, Presence p) { return {key, ArgType::Object, p, name}; }
// With a check function the plain object test is skipped and the function judges the value alone.
// For an optional record it never sees null, which extract_arguments drops first.
ArgDefinition checked_record(std::string_view key, std::string_view name, Presence p,
                       std::optional<std::string> (*check)(const json&)) {
    return {key, ArgType::Object, p, name, check};
}

// A row's name ties several places together: the registry accepts a handler only for a name listed
// here, and command_lanes.cpp picks lanes by comparing names or prefixes, so a renamed row must be
// renamed there too. A row without a handler is still found, and answers NOT_IMPLEMENTED once its
// arguments pass.
std::vector<CommandDefinition> build_table() {
    // The order of a row's arguments decides which refusal is reported, as extraction stops at the
    // first: write_dev_log called with {} names "level", not "message". A command that needs a
    // lane must be Async, because handle_invoke asks for a lane only on the async path.
    return {
        // Application
        {"get_app_info", Sync, {}},
        {"get_dev_mode", Sync, {}},
        {"set_dev_mode", Sync, {boolean("enabled")}},
        {"get_app_language", Sync, {}},
        {"set_app_language", Sync, {text("language")}},
        {"set_window_background", Sync, {text("color")}},
        {"get_public_config", Sync, {}},
        {"get_user_data_path", Sync, {}},
        {"get_dev_log_path", Sync, {}},
        {"write_dev_log", Sync, {text("level"), text("message")}},
        // Async: a cache of extracted archives may hold any number of files.
        {"get_cache_info", Async, {}},
        {"clear_cache", Async, {}},
        {"open_external_url", Sync, {text("url")}},
        {"open_path", Sync, {text("path")}},
        {"show_item_in_folder", Sync, {text("filePath")}},
        {"show_open_dialog", Async, {checked_record("options", "OpenDialogOptions", Opt, check_open_dialog_options)}},
        {"http_request", Async,
         {text("url"), text("method", Opt), text_map("headers", Opt), text("body", Opt),
          text("bodyEncoding", Opt), u64("timeoutMs", Opt)}},
        // Account (the token commands are async: a Secret Service call may wait on a keyring prompt)
        {"get_or_create_uuid", Sync, {}},
        {"store_uuid", Sync, {text("uuid")}},
        {"store_auth_token", Async, {text("token"), text("backendUrl", Opt)}},
        {"retrieve_auth_token", Async, {}},
        {"clear_auth_token", Async, {}},
        {"store_user", Sync, {any("user")}},
        {"retrieve_user", Sync, {}},
        {"clear_user", Sync, {}},
        {"store_guest_session", Sync, {any("guestData")}},
        {"retrieve_guest_session", Sync, {}},
        {"clear_guest_session", Sync, {}},
        {"check_guest_mode", Sync, {}},
        {"set_guest_mode", Sync, {boolean("isGuest")}},
        {"is_safe_storage_available", Async, {}},
        // Game installations (the version read is async: an executable may be gigabytes long)
        {"check_wow_version", Async, {text("filePath")}},
        {"check_interface_folder", Sync, {text("directoryPath")}},
        {"check_addons_folder", Sync, {text("directoryPath")}},
        {"ensure_addons_folder", Sync, {text("directoryPath")}},
        {"resolve_addons_dir", Sync, {text("directoryPath")}},
        {"launch_exe", Sync, {text("exePath"), record("serverData", "ServerLaunchData", Opt)}},
        {"restart_exe", Sync, {text("exePath")}},
        {"start_process_monitoring", Sync, {text("exePath"), text("serverId", Opt), u64("intervalMs", Opt)}},
        {"stop_process_monitoring", Sync, {text("exePath")}},
        {"update_session_realmlist", Sync, {text("exePath"), text("realmlist", Opt)}},
        {"load_sessions", Sync, {text("exePath")}},
        {"delete_session", Sync, {text("exePath"), u64("index")}},
        {"clear_sessions", Sync, {text("exePath")}},
        // Files. Commands whose work grows with the tree, the file or the folder they are given, and
        // writes, whose retries wait on a locked file, run on the pool, one at a time in call order
        // (see command_lanes.cpp).
        {"wow_file_exists", Sync, {text("filePath")}},
        {"read_wow_text_file", Async, {text("filePath")}},
        {"write_wow_text_file", Async,
         {text("filePath"), text("contents"), boolean("overwrite", Opt), boolean("createParents", Opt)}},
        {"read_wow_dir", Async, {text("directoryPath")}},
        {"fs_exists", Sync, {text("filePath")}},
        {"fs_read_text", Async, {text("filePath")}},
        {"fs_read_base64", Async, {text("filePath")}},
        {"fs_write", Async,
         {text("filePath"), text("contents"), text("encoding", Opt), boolean("overwrite", Opt),
          boolean("createParents", Opt)}},
        {"fs_read_dir", Async, {text("directoryPath")}},
        {"fs_read_dir_and_files", Async, {text("directoryPath")}},
        {"fs_create_dir", Sync, {text("directoryPath"), boolean("hidden", Opt)}},
        {"fs_delete", Async, {text("targetPath")}},
        {"fs_copy", Async, {text("sourcePath"), text("destinationPath")}},
        {"fs_mtime_ms", Sync, {text("filePath")}},
        {"save_zip_file", Async, {text("fileName"), text("contents")}},
        {"download_zip_from_url", Async, {text("url"), text("fileName"), text("progressId", Opt)}},
        // Async: an archive of many or large entries must not hold the window while it unpacks.
        {"extract_zip", Async, {text("zipPath"), text("extractPath")}},
        // Async from here to the permission repair: whole AddOns folders, trees and "chmod" runs.
        {"scan_addon_folder_metadata", Async, {text("addonsDir")}},
        {"read_toc_title", Sync, {text("tocFilePath")}},
        {"read_toc_version", Sync, {text("tocFilePath")}},
        {"update_toc_version", Async, {text("addonPath"), text("version")}},
        {"read_toc_dependencies", Sync, {text("tocFilePath")}},
        {"stage_addon_folders_for_undo", Async, {text("addonsDir"), text_list("folderNames"), boolean("placement", Opt)}},
        {"restore_staged_addon_folders", Async, {text("addonsDir"), text("undoId")}},
        {"purge_staged_addon_folders", Async, {text("addonsDir"), text("undoId")}},
        {"purge_stale_addon_undo", Async, {text("addonsDir"), text_list("keepIds", Opt)}},
        {"mark_staged_placement", Async, {text("addonsDir"), text_list("undoIds"), text("outcome")}},
        {"detect_locked_files", Async, {text("folderPath")}},
        {"check_addons_folder_writable", Async, {text("gameDir")}},
        {"fix_file_permissions", Sync, {text("filePath")}},
        {"force_fix_permissions", Async, {text("folderPath")}},
        {"fix_addons_folder_permissions", Async, {text("gameDir")}},
        // Catalogues
        {"curseforge_search", Async,
         {text("gameVersion"), text("searchFilter", Opt), u64("categoryId", Opt), u32("sortField", Opt),
          text("sortOrder", Opt), u32("index", Opt), u32("pageSize", Opt)}},
        {"curseforge_categories", Async, {}},
        {"curseforge_addon_files", Async,
         {u64("addonId"), u64("gameVersionTypeId", Opt), text("gameVersion", Opt)}},
        {"curseforge_addon_details", Async, {u64("addonId")}},
        {"curseforge_download_url", Async, {u64("modId"), u64("fileId")}},
        {"github_inspect_repo", Async, {text("owner"), text("repo")}},
        {"github_fingerprint", Async, {text("owner"), text("repo"), text("gitRef", Opt)}},
        {"github_download_zipball", Async, {text("owner"), text("repo"), text("gitRef", Opt)}},
        // Setup, backups, updates
        {"is_setup_mode", Sync, {}},
        {"get_setup_context", Sync, {}},
        // Async: the installer's paced steps wait over half a second in all.
        {"finish_setup", Async, {text("installDir")}},
        {"setup_manager_export", Async, {text("sourceWowDir"), text("backupType", Opt)}},
        {"setup_manager_import", Async, {text("zipPath"), text("targetWowDir")}},
        {"check_for_updates", Async, {}},
        {"install_update", Sync, {}},
    };
}

// The length of fs_copy, the shortest name in the table. A shorter command would be stored but
// never found until this is lowered.
constexpr std::size_t kShortestName = 7;
// The length of fix_addons_folder_permissions, the longest name. It also sizes by_length, which
// the Index constructor indexes by name length without a bounds check, so raise it before adding a
// longer command.
constexpr std::size_t kLongestName = 29;

// The pointers in by_length lead into table's storage, so table must not change after
// construction, and a copy of an Index would still point at the original's rows.
struct Index {
    std::vector<CommandDefinition> table = build_table();
    // Commands grouped by name length: a lookup compares only names of the same length.
    std::array<std::vector<const CommandDefinition*>, kLongestName + 1> by_length{};

    Index() {
        for (const auto& command : table) by_length[command.name.size()].push_back(&command);
    }
};

// Initialization of a local static is thread-safe, so concurrent first calls still build one
// table.
const Index& index() {
    static const Index instance;
    return instance;
}

}  // namespace

std::span<const CommandDefinition> command_table() { return index().table; }

const CommandDefinition* match_command(std::string_view name) {
    // Keeps the array index below in range, since the name asked for may have any length, zero
    // included.
    if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
    // For "fs_delete", nine bytes long, only open_path, fs_exists and fs_delete are compared;
    // "FS_DELETE" goes through the same three and finds nothing.
    for (const CommandDefinition* command : index().by_length[name.size()]) {
        if (command->name == name) return command;
    }
    return nullptr;
}

}  // namespace kestrova
