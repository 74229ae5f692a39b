// One wrapper per native command the page uses. Each sends the argument keys of the native
// command table and settles with the answer, or rejects with the channel's rejection unchanged.
import { invoke } from './channel';

type Args = Record<string, unknown>;

export interface AppInfo {
  version: string;
  platform: string;
  name: string;
}
export interface PublicConfig {
  backendUrl: string;
}
export interface SetupContext {
  active: boolean;
  isDev: boolean;
  installDir: string | null;
}
export interface HttpProxyRequest {
  url: string;
  method?: string;
  headers?: Record<string, string>;
  body?: string;
  bodyEncoding?: string;
  timeoutMs?: number;
  // Given when the caller may call the request off (cancelHttpRequest) before it ends.
  requestId?: string;
}
export interface HttpProxyResponse {
  status: number;
  statusText: string;
  headers: Record<string, string>;
  body: string;
  encoding: 'utf8' | 'base64';
}
export interface WritableCheck {
  writable: boolean;
  error?: string;
}
export interface CacheInfo {
  [key: string]: unknown;
}
export interface ReadDirAndFiles {
  files: string[];
  directories: string[];
}

const call = <T = unknown>(name: string, args?: Args): Promise<T> => invoke<T>(name, args);
const orNull = <T>(value: T | null | undefined | '' | false): T | null =>
  value === undefined || value === null || value === '' || value === false ? null : value;

export const commands = {
  // Application
  get_app_info: () => call<AppInfo>('get_app_info'),
  get_dev_mode: () => call<boolean>('get_dev_mode'),
  set_dev_mode: (enabled: boolean) => call<unknown>('set_dev_mode', { enabled }),
  get_app_language: () => call<string | null>('get_app_language'),
  set_app_language: (language: string) => call<unknown>('set_app_language', { language }),
  set_window_background: (color: string) => call<unknown>('set_window_background', { color }),
  get_public_config: () => call<PublicConfig>('get_public_config'),
  get_user_data_path: () => call<string>('get_user_data_path'),
  get_dev_log_path: () => call<string>('get_dev_log_path'),
  write_dev_log: async (level: string, message: string): Promise<void> => {
    await call('write_dev_log', { level, message });
  },
  get_cache_info: () => call<CacheInfo>('get_cache_info'),
  clear_cache: () => call<unknown>('clear_cache'),
  open_external_url: (url: string) => call<unknown>('open_external_url', { url }),
  open_path: (path: string) => call<unknown>('open_path', { path }),
  show_item_in_folder: async (filePath: string): Promise<{ success: true }> => {
    await call('show_item_in_folder', { filePath });
    return { success: true };
  },
  show_open_dialog: (options?: Args | null) => call<unknown>('show_open_dialog', { options: options ?? null }),
  http_request: (request: HttpProxyRequest) =>
    call<HttpProxyResponse>('http_request', {
      url: request.url,
      method: request.method,
      headers: request.headers,
      body: request.body,
      bodyEncoding: request.bodyEncoding,
      timeoutMs: request.timeoutMs,
      ...(request.requestId !== undefined ? { requestId: request.requestId } : {}),
    }),
  // Account
  get_or_create_uuid: () => call<{ uuid: string }>('get_or_create_uuid'),
  store_uuid: (uuid: string) => call<unknown>('store_uuid', { uuid }),
  store_auth_token: (token: string, backendUrl?: string | null) =>
    call<unknown>('store_auth_token', { token, backendUrl: backendUrl ?? null }),
  retrieve_auth_token: () => call<unknown>('retrieve_auth_token'),
  clear_auth_token: () => call<unknown>('clear_auth_token'),
  store_user: (user: unknown) => call<unknown>('store_user', { user }),
  retrieve_user: () => call<unknown>('retrieve_user'),
  clear_user: () => call<unknown>('clear_user'),
  store_guest_session: (guestData: unknown) => call<unknown>('store_guest_session', { guestData }),
  retrieve_guest_session: () => call<unknown>('retrieve_guest_session'),
  clear_guest_session: () => call<unknown>('clear_guest_session'),
  check_guest_mode: () => call<unknown>('check_guest_mode'),
  set_guest_mode: (isGuest: boolean) => call<unknown>('set_guest_mode', { isGuest }),
  is_safe_storage_available: () => call<{ available: boolean }>('is_safe_storage_available'),
  // Game installations
  check_wow_version: (filePath: string) => call<unknown>('check_wow_version', { filePath }),
  check_interface_folder: (directoryPath: string) => call<boolean>('check_interface_folder', { directoryPath }),
  check_addons_folder: (directoryPath: string) => call<boolean>('check_addons_folder', { directoryPath }),
  ensure_addons_folder: (directoryPath: string) => call<unknown>('ensure_addons_folder', { directoryPath }),
  resolve_addons_dir: (directoryPath: string) => call<string>('resolve_addons_dir', { directoryPath }),
  launch_exe: (exePath: string, serverData?: unknown) =>
    call<unknown>('launch_exe', { exePath, serverData: orNull(serverData) }),
  restart_exe: (exePath: string) => call<unknown>('restart_exe', { exePath }),
  start_process_monitoring: (exePath: string, serverId?: string | null, intervalMs?: number | null) =>
    call<unknown>('start_process_monitoring', { exePath, serverId: serverId ?? null, intervalMs: intervalMs ?? null }),
  stop_process_monitoring: (exePath: string) => call<unknown>('stop_process_monitoring', { exePath }),
  update_session_realmlist: (exePath: string, realmlist?: string | null) =>
    call<unknown>('update_session_realmlist', { exePath, realmlist: realmlist ?? null }),
  load_sessions: (exePath: string) => call<unknown>('load_sessions', { exePath }),
  delete_session: (exePath: string, index: number) => call<unknown>('delete_session', { exePath, index }),
  clear_sessions: (exePath: string) => call<unknown>('clear_sessions', { exePath }),
  // Files
  fs_exists: (filePath: string) => call<boolean>('fs_exists', { filePath }),
  fs_read_text: (filePath: string) => call<string>('fs_read_text', { filePath }),
  fs_read_base64: (filePath: string) => call<string>('fs_read_base64', { filePath }),
  // createParents false: a missing parent folder fails the write instead of being created.
  fs_write: (filePath: string, contents: string, encoding: string = 'utf8', overwrite: boolean = true, createParents?: boolean) =>
    call<unknown>('fs_write', { filePath, contents, encoding, overwrite, ...(createParents === undefined ? {} : { createParents }) }),
  fs_read_dir: (directoryPath: string) => call<string[]>('fs_read_dir', { directoryPath }),
  fs_read_dir_and_files: (directoryPath: string) => call<ReadDirAndFiles>('fs_read_dir_and_files', { directoryPath }),
  fs_create_dir: (directoryPath: string, hidden: boolean = false) =>
    call<unknown>('fs_create_dir', { directoryPath, hidden }),
  fs_delete: (targetPath: string) => call<unknown>('fs_delete', { targetPath }),
  fs_copy: (sourcePath: string, destinationPath: string) => call<unknown>('fs_copy', { sourcePath, destinationPath }),
  fs_mtime_ms: (filePath: string) => call<number>('fs_mtime_ms', { filePath }),
  save_zip_file: (fileName: string, contents: string) => call<string>('save_zip_file', { fileName, contents }),
  download_zip_from_url: (url: string, fileName: string, progressId?: string | number | null) =>
    call<string>('download_zip_from_url', {
      url,
      fileName,
      progressId: progressId === undefined || progressId === null ? null : String(progressId),
    }),
  extract_zip: (zipPath: string, extractPath: string) => call<unknown>('extract_zip', { zipPath, extractPath }),
  scan_addon_folder_metadata: (addonsDir: string) => call<unknown>('scan_addon_folder_metadata', { addonsDir }),
  read_toc_title: (tocFilePath: string) => call<string | null>('read_toc_title', { tocFilePath }),
  read_toc_version: (tocFilePath: string) => call<string | null>('read_toc_version', { tocFilePath }),
  update_toc_version: (addonPath: string, version: string) => call<unknown>('update_toc_version', { addonPath, version }),
  read_toc_dependencies: (tocFilePath: string) => call<string[]>('read_toc_dependencies', { tocFilePath }),
  stage_addon_folders_for_undo: (addonsDir: string, folderNames: string[], placement = false) =>
    call<unknown>('stage_addon_folders_for_undo', placement ? { addonsDir, folderNames, placement } : { addonsDir, folderNames }),
  restore_staged_addon_folders: (addonsDir: string, undoId: string) =>
    call<unknown>('restore_staged_addon_folders', { addonsDir, undoId }),
  purge_staged_addon_folders: (addonsDir: string, undoId: string) =>
    call<unknown>('purge_staged_addon_folders', { addonsDir, undoId }),
  purge_stale_addon_undo: (addonsDir: string, keepIds?: string[] | null) =>
    call<unknown>('purge_stale_addon_undo', { addonsDir, keepIds: keepIds ?? [] }),
  mark_staged_placement: (addonsDir: string, undoIds: string[], outcome: 'finished' | 'keptAside') =>
    call<unknown>('mark_staged_placement', { addonsDir, undoIds, outcome }),
  detect_locked_files: (folderPath: string) => call<unknown>('detect_locked_files', { folderPath }),
  check_addons_folder_writable: (gameDir: string) => call<WritableCheck>('check_addons_folder_writable', { gameDir }),
  fix_file_permissions: (filePath: string) => call<unknown>('fix_file_permissions', { filePath }),
  force_fix_permissions: (folderPath: string) => call<unknown>('force_fix_permissions', { folderPath }),
  fix_addons_folder_permissions: (gameDir: string) => call<WritableCheck>('fix_addons_folder_permissions', { gameDir }),
  // Catalogues
  curseforge_search: (args: Args) => call<unknown>('curseforge_search', args),
  curseforge_categories: () => call<unknown>('curseforge_categories'),
  curseforge_addon_files: (addonId: number, gameVersionTypeId?: number | null, gameVersion?: string | null) =>
    call<unknown>('curseforge_addon_files', {
      addonId,
      gameVersionTypeId: gameVersionTypeId ?? null,
      gameVersion: gameVersion ?? null,
    }),
  curseforge_addon_details: (addonId: number) => call<unknown>('curseforge_addon_details', { addonId }),
  curseforge_download_url: (modId: number, fileId: number) => call<unknown>('curseforge_download_url', { modId, fileId }),
  github_inspect_repo: (owner: string, repo: string) => call<unknown>('github_inspect_repo', { owner, repo }),
  github_fingerprint: (owner: string, repo: string, gitRef?: string | null) =>
    call<unknown>('github_fingerprint', { owner, repo, gitRef: gitRef ? gitRef : null }),
  github_download_zipball: (owner: string, repo: string, gitRef?: string | null) =>
    call<unknown>('github_download_zipball', { owner, repo, gitRef: gitRef ? gitRef : null }),
  // Setup, backups, updates
  is_setup_mode: () => call<boolean>('is_setup_mode'),
  get_setup_context: () => call<SetupContext>('get_setup_context'),
  finish_setup: (installDir: string) => call<unknown>('finish_setup', { installDir }),
  setup_manager_export: (args: Args) => call<unknown>('setup_manager_export', args),
  setup_manager_import: (args: Args) => call<unknown>('setup_manager_import', args),
  check_for_updates: () => call<unknown>('check_for_updates'),
  install_update: () => call<unknown>('install_update'),
} as const;

export type CommandName = keyof typeof commands;
