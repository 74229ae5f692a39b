// The classic page's engine, wired to the bridge, the shared install queue and its extraction chain.
import { commands } from '../../bridge/commands';
import { nativeBridge } from '../../bridge/facade';
import { downloadProgressHub } from '../downloads/progressEvents';
import { installQueue } from '../install-queue/AddonInstallQueue';
import { undoRegistry } from '../install/undoRegistry';
import { ClassicInstaller } from './ClassicInstaller';
import { checkInstalledClassicAddons as check, type CheckOptions } from './ClassicTracking';
import { CurseForgeService } from './CurseForgeService';

export const curseForgeService = new CurseForgeService(commands);

export const classicInstaller = new ClassicInstaller({
  files: nativeBridge,
  service: curseForgeService,
  queue: installQueue,
  runExclusive: (task) => installQueue.runExclusive(task),
  downloadZip: (url, fileName, progressId) => nativeBridge.downloadZipFromUrl(url, fileName, progressId),
  progress: downloadProgressHub,
  undo: undoRegistry,
});

export const checkInstalledClassicAddons = (gamePath: string, options: CheckOptions = {}) =>
  check(nativeBridge, gamePath, { runExclusive: (task) => installQueue.runExclusive(task), ...options });

export { deleteClassicAddon, foldersOfClassicAddon } from './ClassicDelete';
export type { ClassicDeleteContext } from './ClassicDelete';
export { slotKeyOf, isPermissionFailure, modOfInstalled } from './ClassicInstaller';
export type { ClassicContext, ClassicMod } from './ClassicInstaller';
export { classicModuleNames, gameFolderFromPath, listVisibleEntries, pickClassicAddonFolders, writeClassicTrackingFile } from './ClassicTracking';
export { BROWSE_PAGE_SIZE, searchClassicAddons } from './browseSearch';
export { CurseForgeService, buildForgeCdnUrls } from './CurseForgeService';
export { CurseForgeVersionTable, isClassicExpansion, versionEntryOf } from './versionTable';
export * from './types';
