// The façade the pages use, filled once by initNativeBridge.
import { base64ToBytes, bytesToBase64, binaryToBytes, isBinaryLike } from './base64';
import { listen } from './channel';
import { commands, type AppInfo, type SetupContext, type WritableCheck, type ReadDirAndFiles } from './commands';
import { patchConsole } from './consolePatch';
import { errorMessage, toNativeError } from './errors';
import { patchFetch } from './fetchPatch';
import { installHttpAdapter } from './httpAdapter';
import * as paths from './paths';
import { RELAYED_EVENTS, relay, subscribe, unsubscribe } from './relay';

export type Content = string | ArrayBuffer | ArrayBufferView | Blob;

// createParents (default true) false: the write fails when its folder is missing.
export interface WriteOptions {
  createParents?: boolean;
}

// Texts stay text ("utf8"); bytes travel as base64.
export async function toNativePayload(content: unknown): Promise<{ contents: string; encoding: 'utf8' | 'base64' }> {
  if (typeof content === 'string') return { contents: content, encoding: 'utf8' };
  if (isBinaryLike(content)) return { contents: bytesToBase64(await binaryToBytes(content)), encoding: 'base64' };
  throw new Error('Unsupported binary payload.');
}

async function converting<T>(work: Promise<T>): Promise<T> {
  try {
    return await work;
  } catch (rejection) {
    throw toNativeError(rejection);
  }
}

function toWritable(answer: WritableCheck): { writable: boolean; error?: Error } {
  return answer.error ? { writable: answer.writable, error: new Error(answer.error) } : { writable: answer.writable };
}

type Unsubscribe = () => void;
const onEvent = (name: string) => (handler: (payload: unknown) => void): Unsubscribe => subscribe(name, handler);

let userDataPath = '';

function buildFacade() {
  const c = commands;
  return {
    // Plain pass-through members.
    storeToken: c.store_auth_token,
    retrieveToken: c.retrieve_auth_token,
    clearToken: c.clear_auth_token,
    storeUser: c.store_user,
    retrieveUser: c.retrieve_user,
    clearUser: c.clear_user,
    storeGuestSession: c.store_guest_session,
    retrieveGuestSession: c.retrieve_guest_session,
    clearGuestSession: c.clear_guest_session,
    checkGuestMode: c.check_guest_mode,
    storeUuid: c.store_uuid,
    isSafeStorageAvailable: c.is_safe_storage_available,
    showOpenDialog: c.show_open_dialog,
    getCacheInfo: c.get_cache_info,
    clearCache: c.clear_cache,
    getDevMode: c.get_dev_mode,
    getAppLanguage: c.get_app_language,
    getDevLogPath: c.get_dev_log_path,
    exportSetupBackup: c.setup_manager_export,
    importSetupBackup: c.setup_manager_import,
    createFolder: (directoryPath: string) => c.fs_create_dir(directoryPath, false),
    createHiddenFolder: (directoryPath: string) => c.fs_create_dir(directoryPath, true),
    deleteFolder: (targetPath: string) => c.fs_delete(targetPath),
    deleteFile: (targetPath: string) => c.fs_delete(targetPath),
    deleteUnknownAddonFolder: (targetPath: string) => c.fs_delete(targetPath),
    copyFolder: (sourcePath: string, destinationPath: string) => c.fs_copy(sourcePath, destinationPath),
    copyFile: (sourcePath: string, destinationPath: string) => c.fs_copy(sourcePath, destinationPath),
    getFileMtimeMs: c.fs_mtime_ms,
    downloadZipFromUrl: c.download_zip_from_url,
    extractZip: c.extract_zip,
    scanAddonFolderMetadata: c.scan_addon_folder_metadata,
    readTitleFromToc: c.read_toc_title,
    readVersionFromToc: c.read_toc_version,
    updateTocVersion: c.update_toc_version,
    readDependenciesFromToc: c.read_toc_dependencies,
    detectLockedFiles: c.detect_locked_files,
    fixFilePermissions: c.fix_file_permissions,
    forceFixPermissions: c.force_fix_permissions,
    stageAddonFoldersForUndo: c.stage_addon_folders_for_undo,
    restoreStagedAddonFolders: c.restore_staged_addon_folders,
    purgeStagedAddonFolders: c.purge_staged_addon_folders,
    markStagedPlacement: c.mark_staged_placement,
    restartExe: c.restart_exe,
    stopProcessMonitoring: c.stop_process_monitoring,
    updateSessionRealmlist: c.update_session_realmlist,
    loadSessions: c.load_sessions,
    deleteSession: c.delete_session,
    clearSessions: c.clear_sessions,
    checkForUpdates: c.check_for_updates,
    isSetupMode: c.is_setup_mode,
    getSetupContext: (): Promise<SetupContext> => c.get_setup_context(),
    finishSetup: c.finish_setup,
    setWindowBackground: c.set_window_background,
    openDirectory: c.open_path,

    // Members that add something.
    getConfig: async (): Promise<{ success: true; BACKEND_URL: string }> => {
      const answer = await c.get_public_config();
      return { success: true, BACKEND_URL: answer.backendUrl };
    },
    getAppVersion: async (): Promise<Pick<AppInfo, 'version' | 'platform'>> => {
      const answer = await c.get_app_info();
      return { version: answer.version, platform: answer.platform };
    },
    getUserDataPath: (): string => userDataPath,
    retrieveUuid: async (): Promise<{ success: true; uuid: string } | { success: false; error: string }> => {
      try {
        return { success: true, uuid: (await c.get_or_create_uuid()).uuid };
      } catch (error) {
        return { success: false, error: errorMessage(error) ?? 'No UUID' };
      }
    },
    setGuestMode: (isGuest: unknown) => c.set_guest_mode(Boolean(isGuest)),
    setDevMode: (enabled: unknown) => c.set_dev_mode(Boolean(enabled)),
    setAppLanguage: (language?: unknown) => c.set_app_language(language === undefined || language === null ? '' : String(language)),
    openExternalUrl: async (url: string): Promise<{ success: true } | { success: false; error: string }> => {
      try {
        await c.open_external_url(url);
        return { success: true };
      } catch (error) {
        console.error('[Kestrova] openExternalUrl failed:', error);
        return { success: false, error: errorMessage(error) ?? 'Failed to open URL' };
      }
    },
    showItemInFolder: async (filePath: string): Promise<{ success: true } | { success: false; error: string }> => {
      try {
        return await c.show_item_in_folder(filePath);
      } catch (error) {
        return { success: false, error: errorMessage(error) ?? 'Failed to reveal item' };
      }
    },
    sendDevLog: (level?: unknown, message?: unknown): void => {
      c.write_dev_log(level === undefined || level === null ? 'log' : String(level), message === undefined || message === null ? '' : String(message)).catch(
        () => undefined,
      );
    },
    checkWowVersion: async (filePath: string): Promise<unknown> => {
      try {
        return await c.check_wow_version(filePath);
      } catch (error) {
        console.error('[Kestrova] checkWowVersion failed:', error);
        return null;
      }
    },
    checkInterfaceFolder: async (directoryPath: string): Promise<boolean> => {
      try {
        return await c.check_interface_folder(directoryPath);
      } catch (error) {
        console.error('[Kestrova] checkInterfaceFolder failed:', error);
        return false;
      }
    },
    checkAddonsFolder: async (directoryPath: string): Promise<boolean> => {
      try {
        return await c.check_addons_folder(directoryPath);
      } catch (error) {
        console.error('[Kestrova] checkAddonsFolder failed:', error);
        return false;
      }
    },
    ensureAddonsFolder: async (directoryPath: string): Promise<void> => {
      await converting(c.ensure_addons_folder(directoryPath));
    },
    resolveAddonsDir: (directoryPath: string): Promise<string> => converting(c.resolve_addons_dir(directoryPath)),
    fileExists: async (filePath: string): Promise<boolean> => {
      try {
        return (await c.fs_exists(filePath)) === true;
      } catch {
        return false;
      }
    },
    readFile: (filePath: string): Promise<string> => converting(c.fs_read_text(filePath)),
    readBinaryFile: async (filePath: string): Promise<Uint8Array> => base64ToBytes(await converting(c.fs_read_base64(filePath))),
    writeFile: async (filePath: string, content: Content, options?: WriteOptions) => {
      const p = await toNativePayload(content);
      return c.fs_write(filePath, p.contents, p.encoding, false, options?.createParents);
    },
    overwriteFile: async (filePath: string, content: Content, options?: WriteOptions) => {
      const p = await toNativePayload(content);
      return c.fs_write(filePath, p.contents, p.encoding, true, options?.createParents);
    },
    readDir: async (directoryPath: string): Promise<string[]> => {
      try {
        return await c.fs_read_dir(directoryPath);
      } catch (rejection) {
        const error = toNativeError(rejection);
        if (error.code === 'NOT_FOUND') return [];
        throw error;
      }
    },
    readDirAndFiles: async (directoryPath: string): Promise<ReadDirAndFiles> => {
      try {
        return await c.fs_read_dir_and_files(directoryPath);
      } catch (rejection) {
        const error = toNativeError(rejection);
        if (error.code === 'NOT_FOUND') return { files: [], directories: [] };
        throw error;
      }
    },
    saveZipFile: async (data: Content, fileName: string): Promise<string> => {
      // The command reads contents as base64 either way.
      const p = await toNativePayload(data);
      return c.save_zip_file(fileName, p.contents);
    },
    checkAddonsFolderWritable: async (gameDir: string) => toWritable(await c.check_addons_folder_writable(gameDir)),
    fixAddonsFolderPermissions: async (gameDir: string) => toWritable(await c.fix_addons_folder_permissions(gameDir)),
    purgeStaleAddonUndo: (addonsDir: string, keepIds?: string[] | null) => c.purge_stale_addon_undo(addonsDir, keepIds ?? []),
    launchExe: (exePath: string, serverData: unknown = null) => c.launch_exe(exePath, serverData),
    startProcessMonitoring: (exePath: string, serverId?: string | null, intervalMs: number = 5000) =>
      c.start_process_monitoring(exePath, serverId, intervalMs),
    installUpdate: async (): Promise<void> => {
      await c.install_update();
    },

    // Event subscriptions.
    onSetupExportProgress: onEvent('setup-manager-export-progress'),
    onSetupInstallProgress: onEvent('setup-install-progress'),
    onUpdateChecking: onEvent('update-checking'),
    onUpdateAvailable: onEvent('update-available'),
    onUpdateNotAvailable: onEvent('update-not-available'),
    onUpdateProgress: onEvent('update-progress'),
    onUpdateDownloaded: onEvent('update-downloaded'),
    onUpdateError: onEvent('update-error'),
    on: (name: string, handler: unknown): void => {
      subscribe(name, handler);
    },
    off: (name: string, handler: unknown): void => unsubscribe(name, handler),

    // Path helpers.
    pathJoin: paths.pathJoin,
    pathResolve: paths.pathResolve,
    pathNormalize: paths.pathNormalize,
    pathToStorage: paths.pathToStorage,
    pathRelative: paths.pathRelative,
    pathIsAbsolute: paths.pathIsAbsolute,
    pathDirname: paths.pathDirname,
    pathShort: paths.pathShort,
  };
}

export type NativeBridgeMembers = ReturnType<typeof buildFacade>;
export type NativeBridge = NativeBridgeMembers & {
  platform: string;
  pathSep: '/' | '\\';
  __ready: boolean;
};

// Empty until initNativeBridge has run; pages use it only after the bootstrap awaited that.
export const nativeBridge = {} as NativeBridge;

export function facadeMemberNames(): string[] {
  return Object.keys(buildFacade());
}

export async function initNativeBridge(): Promise<void> {
  if (typeof window === 'undefined' || nativeBridge.__ready) return;

  installHttpAdapter();
  patchFetch();

  try {
    userDataPath = await commands.get_user_data_path();
  } catch (error) {
    console.warn('[Kestrova] Could not resolve user data path:', error);
    userDataPath = '';
  }

  let platform = '';
  try {
    const info = await commands.get_app_info();
    platform = typeof info?.platform === 'string' ? info.platform : '';
  } catch (error) {
    console.warn('[Kestrova] Could not resolve platform:', error);
  }
  paths.setPathSep(platform === 'windows' ? '\\' : '/');

  try {
    for (const name of RELAYED_EVENTS) {
      await listen(name, (e) => relay(name, e.payload));
    }
  } catch (error) {
    console.warn('[Kestrova] Could not bind native events:', error);
  }

  Object.assign(nativeBridge, buildFacade(), { platform, pathSep: paths.getPathSep(), __ready: true });

  patchConsole((level, message) => nativeBridge.sendDevLog(level, message));
}

// Tests start from an empty façade.
export function resetNativeBridgeForTests(): void {
  for (const key of Object.keys(nativeBridge)) delete (nativeBridge as unknown as Record<string, unknown>)[key];
  userDataPath = '';
}
