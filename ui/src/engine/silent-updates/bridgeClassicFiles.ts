// The silent classic updater's file commands, wired to the bridge.
import { commands } from '../../bridge/commands';
import { nativeBridge } from '../../bridge/facade';
import { resolveAddonsFolder } from '../addonsFolder';
import type { ClassicFiles } from './classicUpdate';

export function bridgeClassicFiles(): ClassicFiles {
  return {
    resolveAddonsFolder: (gamePath) => resolveAddonsFolder(nativeBridge, gamePath),
    pathJoin: (...parts) => nativeBridge.pathJoin(...parts),
    fileExists: (path) => nativeBridge.fileExists(path),
    readFile: (path) => nativeBridge.readFile(path),
    createFolder: (path) => nativeBridge.createFolder(path),
    createHiddenFolder: (path) => nativeBridge.createHiddenFolder(path),
    writeBase64: (path, base64) => commands.fs_write(path, base64, 'base64', true),
    overwriteFile: (path, content) => nativeBridge.overwriteFile(path, content),
    extractZip: (zipPath, destination) => nativeBridge.extractZip(zipPath, destination),
    deleteFile: (path) => nativeBridge.deleteFile(path),
    userDataPath: () => nativeBridge.getUserDataPath(),
    // What the page's placement needs to move the old folders aside and back.
    readDir: (path) => nativeBridge.readDir(path),
    readDirAndFiles: (path) => nativeBridge.readDirAndFiles(path),
    deleteFolder: (path) => nativeBridge.deleteFolder(path),
    detectLockedFiles: (...args) => nativeBridge.detectLockedFiles(...args),
    stageAddonFoldersForUndo: (...args) => nativeBridge.stageAddonFoldersForUndo(...args),
    restoreStagedAddonFolders: (...args) => nativeBridge.restoreStagedAddonFolders(...args),
    purgeStagedAddonFolders: (...args) => nativeBridge.purgeStagedAddonFolders(...args),
    markStagedPlacement: (...args) => nativeBridge.markStagedPlacement(...args),
    purgeStaleAddonUndo: (...args) => nativeBridge.purgeStaleAddonUndo(...args),
  };
}
