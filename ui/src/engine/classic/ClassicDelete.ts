// Deleting a classic addon with a way back: its folders are staged for undo, its record is held in
// memory until the Undo toast ends, and refreshes skip the id meanwhile.
import { pathJoin } from '../../bridge/paths';
import { isValidFolderName } from '../folderName';
import { translator, messageOf, type InstallFiles, type ToastFn, type TranslateFn } from '../install/types';
import { runExclusive as globalChain } from '../install-queue/AddonInstallQueue';
import { leavingPause, stageWithUndo } from '../install/undoableDelete';
import type { UndoRegistry } from '../install/undoRegistry';
import { resolveAddonsFolder } from '../addonsFolder';
import { classicModuleNames, gameFolderFromPath, trackingFilePathFor, trackingFolder, type ClassicFiles } from './ClassicTracking';
import { isPermissionFailure } from './ClassicInstaller';
import type { InstalledClassicAddon } from './types';

export interface ClassicDeleteContext {
  files: InstallFiles & ClassicFiles;
  registry: UndoRegistry;
  gamePath: string | null | undefined;
  skipIds: Set<string>;
  toast: ToastFn;
  rescan: () => unknown;
  markLeaving?: (ids: unknown[]) => void;
  unmarkLeaving?: (ids: unknown[]) => void;
  onPermissionError?: (error: unknown) => void;
  sleep?: (ms: number) => Promise<void>;
  t?: TranslateFn;
  runExclusive?: <T>(task: () => Promise<T>) => Promise<T>;
}

export function foldersOfClassicAddon(addon: InstalledClassicAddon): string[] {
  const modules = classicModuleNames(addon.classicTracking?.modules ?? (addon as { modules?: unknown }).modules);
  const names = modules.length > 0 ? modules : [addon.name || addon.title].filter((n): n is string => typeof n === 'string' && n !== '');
  return names.filter(isValidFolderName);
}

async function existingFolders(files: InstallFiles, addonsDir: string, folders: string[]): Promise<string[]> {
  const existing: string[] = [];
  for (const f of folders) if (await files.fileExists(pathJoin(addonsDir, f))) existing.push(f);
  return existing;
}

// Records live in AddOns, so their removal waits for any extraction in progress.
function removeRecord(ctx: ClassicDeleteContext, recordPath: string): Promise<unknown> {
  return (ctx.runExclusive ?? globalChain)(async () => {
    if (await ctx.files.fileExists(recordPath)) await ctx.files.deleteFile(recordPath);
  });
}

// A placement of this addon holds its old folders aside until its turn in the chain ends, and then
// leaves new folders and a new record: whether the folders are gone is decided in the same turn as
// the record's removal. Answers the folders found (the record stays when there are any).
function removeRecordIfFoldersGone(ctx: ClassicDeleteContext, addonsDir: string, folders: string[], recordPath: string): Promise<string[]> {
  return (ctx.runExclusive ?? globalChain)(async () => {
    const existing = await existingFolders(ctx.files, addonsDir, folders);
    if (existing.length > 0) return existing;
    try {
      if (await ctx.files.fileExists(recordPath)) await ctx.files.deleteFile(recordPath);
    } catch (error) {
      console.warn('[Classic] Could not remove the tracking record:', error);
    }
    return existing;
  });
}

// Answers true when the addon is gone (staged or only its record removed).
export async function deleteClassicAddon(ctx: ClassicDeleteContext, addon: InstalledClassicAddon | null): Promise<boolean> {
  const tr = translator(ctx.t);
  if (!addon) {
    ctx.toast('No addon selected for deletion', 'danger');
    return false;
  }
  if (!ctx.gamePath) {
    ctx.toast('Game directory is not configured', 'danger');
    return false;
  }
  const addonTitle = addon.title || addon.name || 'addon';
  const ids = [Number(addon.id), String(addon.id)];
  try {
    const addonsDir = await resolveAddonsFolder(ctx.files, gameFolderFromPath(ctx.gamePath) ?? '');
    const folders = foldersOfClassicAddon(addon);
    if (folders.length === 0) throw new Error('Could not determine addon folders to delete');
    let existing = await existingFolders(ctx.files, addonsDir, folders);
    const recordPath = trackingFilePathFor(addonsDir, addon.id);
    const deleted = tr('toasts.addonDeletedSuccessfully', '"{{addonTitle}}" and related folders deleted successfully.', { addonTitle });

    // Folders already gone: only the record goes, and the row leaves like any deleted one.
    if (existing.length === 0) {
      ctx.markLeaving?.([addon.id]);
      try {
        await leavingPause(ctx.sleep);
        existing = await removeRecordIfFoldersGone(ctx, addonsDir, folders, recordPath);
        if (existing.length === 0) await ctx.rescan();
      } finally {
        ctx.unmarkLeaving?.([addon.id]);
      }
      if (existing.length === 0) {
        ctx.toast(deleted, 'success');
        return true;
      }
    }

    // The record text travels with the undo batch; the skip set hides it from refreshes meanwhile.
    let recordText: string | null = null;
    if (await ctx.files.fileExists(recordPath)) recordText = await ctx.files.readFile(recordPath);
    else if (addon.classicTracking?.originalData) recordText = JSON.stringify(addon.classicTracking.originalData, null, 2);
    for (const id of ids) ctx.skipIds.add(String(id));
    const release = () => ctx.skipIds.delete(String(addon.id));
    let staged = false;
    try {
      staged = await stageWithUndo(
        { files: ctx.files, registry: ctx.registry, showToastMessage: ctx.toast, rescan: ctx.rescan, markLeaving: ctx.markLeaving, unmarkLeaving: ctx.unmarkLeaving, sleep: ctx.sleep, t: ctx.t, runExclusive: ctx.runExclusive },
        {
          addonsDir,
          folders: existing,
          message: deleted,
          restoredMessage: tr('toasts.addonRestored', '"{{addonTitle}}" was restored.', { addonTitle }),
          restoreFailedMessage: tr('toasts.failedToUndoDelete', 'Failed to undo the deletion.'),
          addonIds: [addon.id],
          onRestored: async () => {
            if (recordText !== null) {
              await ctx.files.createHiddenFolder(trackingFolder(addonsDir));
              await ctx.files.overwriteFile(recordPath, recordText);
            }
            release();
          },
          onRestoreFailed: release,
          onPurge: release,
        },
      );
    } catch (error) {
      release();
      throw error;
    }
    if (!staged) {
      release();
      return false;
    }
    try {
      await removeRecord(ctx, recordPath);
    } catch (error) {
      console.warn('[Classic] Could not remove the tracking record:', error);
    }
    return true;
  } catch (error) {
    if (isPermissionFailure(error) && ctx.onPermissionError) ctx.onPermissionError(error);
    else ctx.toast(tr(null, 'Failed to delete {{name}}: {{message}}', { name: addonTitle, message: messageOf(error) }), 'danger');
    return false;
  }
}
