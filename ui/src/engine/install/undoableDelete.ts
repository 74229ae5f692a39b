// Deleting addons with a way back: folders are staged for undo, a 10 s toast offers "Undo", and the
// batch is purged when the toast ends without it (or by an 11 s safety timer, whichever is first).
import { pathJoin } from '../../bridge/paths';
import type { CatalogAddon } from '../catalog/types';
import { isValidFolderName } from '../folderName';
import { runExclusive as globalChain } from '../install-queue/AddonInstallQueue';
import { mapWithLimit } from '../mapWithLimit';
import { folderNamesOf, type InstalledMap } from './family';
import { foldersListedByOthers, mainFolderOf, sameInstalledAddon } from './identity';
import { codeOf, messageOf, translator, type InstallFiles, type ToastFn, type TranslateFn } from './types';
import type { UndoRegistry } from './undoRegistry';

export const UNDO_TOAST_MS = 10_000;
export const UNDO_SAFETY_PURGE_MS = 11_000;
export const LEAVING_ANIMATION_MS = 280;

export interface UndoDeleteSeams {
  files: InstallFiles;
  registry: UndoRegistry;
  showToastMessage: ToastFn;
  rescan: () => unknown;
  markLeaving?: (ids: unknown[]) => void;
  unmarkLeaving?: (ids: unknown[]) => void;
  sleep?: (ms: number) => Promise<void>;
  t?: TranslateFn;
  // The global extraction chain; staging, restoring and purging never overlap an install's placing.
  runExclusive?: <T>(task: () => Promise<T>) => Promise<T>;
}

export interface StageWithUndoArgs {
  addonsDir: string;
  folders: readonly string[];
  message: string;
  restoredMessage: string;
  addonIds: unknown[];
  onPurge?: () => unknown;
  // Runs after the folders are back and before the rescan, for state kept beside the folders.
  onRestored?: () => unknown;
  // Runs when Undo could not bring the folders back.
  onRestoreFailed?: () => unknown;
  restoreFailedMessage?: string;
}

const realSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// The time the rows marked as leaving take to play their exit animation.
export const leavingPause = (sleep: (ms: number) => Promise<void> = realSleep) => sleep(LEAVING_ANIMATION_MS);

// A restore that moved nothing back (the batch is gone) is no Undo; the skipped names stay staged
// because a folder of that name exists again.
export function restoreOutcome(answer: unknown): { count: number; skipped: string[] } {
  const { restored, skipped } = (answer ?? {}) as { restored?: unknown; skipped?: unknown };
  return { count: Array.isArray(restored) ? restored.length : 0, skipped: Array.isArray(skipped) ? skipped.map(String) : [] };
}

export async function stageWithUndo(seams: UndoDeleteSeams, args: StageWithUndoArgs): Promise<boolean> {
  const folders = [...new Set(args.folders.filter((f) => f && isValidFolderName(f)))];
  if (folders.length === 0) return false;
  const { files, registry, addonsDir } = { ...seams, addonsDir: args.addonsDir };
  const chain = seams.runExclusive ?? globalChain;
  seams.markLeaving?.(args.addonIds);
  try {
    await leavingPause(seams.sleep);
    // Recorded before the chain moves on, so a stale purge queued behind it keeps the batch.
    const undoId = await chain(async () => {
      const answer = (await files.stageAddonFoldersForUndo(addonsDir, folders)) as { undoId?: string };
      const id = String(answer?.undoId ?? '');
      registry.remember(addonsDir, id);
      return id;
    });
    let settled = false;
    const finish = () => {
      if (settled) return false;
      settled = true;
      clearTimeout(safety);
      registry.forget(addonsDir, undoId);
      return true;
    };
    const purge = async () => {
      if (!finish()) return;
      try {
        await chain(() => files.purgeStagedAddonFolders(addonsDir, undoId));
      } catch (error) {
        console.error('[Kestrova] Could not purge deleted addon folders:', error);
      }
      await Promise.resolve(args.onPurge?.()).catch(() => undefined);
    };
    const undo = async () => {
      if (!finish()) return;
      const failed = () => {
        seams.showToastMessage(args.restoreFailedMessage ?? translator(seams.t)('toasts.couldNotRestoreDeletedAddons', "Couldn't restore the deleted addon(s)."), 'danger');
        void Promise.resolve()
          .then(() => args.onRestoreFailed?.())
          .catch(() => undefined);
      };
      let restored: number;
      try {
        const outcome = await chain(async () => {
          const answer = restoreOutcome(await files.restoreStagedAddonFolders(addonsDir, undoId));
          // What could not go back stays staged; the batch stays kept until the stale purge's age rule ends it.
          if (answer.skipped.length > 0) registry.remember(addonsDir, undoId);
          if (answer.count > 0) await args.onRestored?.();
          return answer;
        });
        restored = outcome.count;
        if (outcome.skipped.length > 0) {
          seams.showToastMessage(
            translator(seams.t)('toasts.addonsNotRestored', 'Not restored, a folder of the same name exists: {{folders}}', { folders: outcome.skipped.join(', ') }),
            'warning',
          );
        }
      } catch (error) {
        console.error('[Kestrova] Undo failed:', error);
        failed();
        return;
      }
      if (restored === 0) {
        console.error('[Kestrova] Undo found nothing to restore:', undoId);
        failed();
        await Promise.resolve(seams.rescan()).catch(() => undefined);
        return;
      }
      try {
        await seams.rescan();
      } catch (error) {
        console.error('[Kestrova] Rescan after Undo failed:', error);
      }
      seams.showToastMessage(args.restoredMessage, 'success');
    };
    const safety = setTimeout(() => void purge(), UNDO_SAFETY_PURGE_MS);
    await seams.rescan();
    seams.showToastMessage(args.message, 'success', {
      duration: UNDO_TOAST_MS,
      actionLabel: translator(seams.t)('common.undo', 'Undo'),
      onAction: undo,
      onExpire: () => void purge(),
    });
    return true;
  } finally {
    seams.unmarkLeaving?.(args.addonIds);
  }
}

export interface DeleteContext extends UndoDeleteSeams {
  addonsDir: string;
  installedAddons: InstalledMap;
  normalizeTitle?: (text: string) => string;
  findParentAddons?: (addon: CatalogAddon, installed: InstalledMap) => CatalogAddon[];
  findChildAddons?: (addon: CatalogAddon, installed: InstalledMap) => CatalogAddon[];
  openDeleteConfirmation?: (data: { addon: CatalogAddon; parents: CatalogAddon[]; children: CatalogAddon[] }) => void;
  hideContextMenu?: () => void;
  openPermissionDialog?: (error: unknown) => void;
  countUninstall?: (id: unknown, postType: unknown) => unknown;
  getAddonUniqueId?: (addon: CatalogAddon) => unknown;
  // The title shown in messages (the page decodes entities); defaults to the title text.
  displayTitle?: (addon: CatalogAddon) => string;
}

function titleOf(addon: CatalogAddon, normalize: (t: string) => string): string {
  const raw = addon.custom_fields?.title_toc || (typeof addon.title === 'string' ? addon.title : addon.title?.rendered) || '';
  return normalize(String(raw));
}

// Messages name the addon as the user sees it, not by the lower-cased key its folders are matched on.
function shownTitle(ctx: DeleteContext, addon: CatalogAddon): string {
  if (ctx.displayTitle) return ctx.displayTitle(addon);
  const raw = (typeof addon.title === 'string' ? addon.title : addon.title?.rendered) || addon.custom_fields?.title_toc || '';
  return String(raw).trim();
}

// The folders of an addon: those whose own .toc names it, then its listed folders that exist.
export async function findAddonFolders(ctx: DeleteContext, addon: CatalogAddon): Promise<string[]> {
  const normalize = ctx.normalizeTitle ?? ((t: string) => t.trim());
  const target = titleOf(addon, normalize);
  const listing = (await ctx.files.readDir(ctx.addonsDir)).filter(isValidFolderName);
  const matches = await mapWithLimit(listing, 8, async (folder) => {
    try {
      const toc = pathJoin(ctx.addonsDir, folder, `${folder}.toc`);
      if (!(await ctx.files.fileExists(toc))) return false;
      const title = (await ctx.files.readTitleFromToc(toc)) || folder;
      return normalize(title) === target;
    } catch {
      return false;
    }
  });
  const taken = listing.filter((_f, i) => matches[i]);
  for (const folder of folderNamesOf(addon)) if (listing.includes(folder) && !taken.includes(folder)) taken.push(folder);
  return taken;
}

function reportFailure(ctx: DeleteContext, error: unknown, permissionText: string, otherText: string): void {
  const code = codeOf(error);
  if (code === 'ELOCKED' || code === 'EPERM' || (error as { blockerType?: unknown })?.blockerType) {
    ctx.showToastMessage(messageOf(error) || permissionText, 'danger');
  } else if (code === 'EACCES' || messageOf(error).toLowerCase().includes('permission denied')) {
    ctx.openPermissionDialog?.(error);
  } else ctx.showToastMessage(otherText, 'danger');
}

export async function deleteAddon(ctx: DeleteContext, addon: CatalogAddon): Promise<boolean> {
  const tr = translator(ctx.t);
  ctx.hideContextMenu?.();
  const parents = ctx.findParentAddons?.(addon, ctx.installedAddons) ?? [];
  const children = collectChildren(ctx, addon);
  if (parents.length > 0 || children.length > 0) {
    ctx.openDeleteConfirmation?.({ addon, parents, children });
    return false;
  }
  const addonTitle = shownTitle(ctx, addon);
  try {
    // A folder another installed addon lists (a shared library) stays for that addon.
    const shared = foldersListedByOthers(ctx.installedAddons, [addon]);
    const folders = (await findAddonFolders(ctx, addon)).filter((f) => !shared.has(f));
    if (folders.length === 0) {
      ctx.showToastMessage(tr('toasts.failedToFindFolders', 'Failed to find folders for "{{addonTitle}}".', { addonTitle }), 'danger');
      return false;
    }
    return await stageWithUndo(ctx, {
      addonsDir: ctx.addonsDir,
      folders,
      message: tr('toasts.addonDeletedSuccessfully', '"{{addonTitle}}" and related folders deleted successfully.', { addonTitle }),
      restoredMessage: tr('toasts.addonRestored', '"{{addonTitle}}" was restored.', { addonTitle }),
      addonIds: [ctx.getAddonUniqueId?.(addon) ?? addon.id, addon.id],
      onPurge: () => ctx.countUninstall?.(addon.id, addon['post_type']),
    });
  } catch (error) {
    reportFailure(ctx, error, tr('toasts.cannotDeleteAddonPermission', 'Cannot delete {{addonTitle}}: a permission error occurred.', { addonTitle }), tr('toasts.failedToDeleteAddonWithTitle', 'Failed to delete "{{addonTitle}}".', { addonTitle }));
    return false;
  }
}

function collectChildren(ctx: DeleteContext, addon: CatalogAddon): CatalogAddon[] {
  const out: CatalogAddon[] = [];
  const visit = (a: CatalogAddon) => {
    for (const child of ctx.findChildAddons?.(a, ctx.installedAddons) ?? []) {
      if (sameInstalledAddon(child, addon) || out.some((c) => sameInstalledAddon(c, child))) continue;
      out.push(child);
      visit(child);
    }
  };
  visit(addon);
  return out;
}

// Folders of several addons, never one an installed addon that stays also lists. Only the nested
// confirmation, which named the addons that list them, may take the removed addons' main folders.
async function foldersOfMany(ctx: DeleteContext, addons: CatalogAddon[], confirmedMains = false): Promise<string[]> {
  const shared = foldersListedByOthers(ctx.installedAddons, addons);
  const mains = new Set(confirmedMains ? addons.map(mainFolderOf).filter((m): m is string => m !== null) : []);
  const union = new Set<string>();
  for (const addon of addons) {
    for (const folder of await findAddonFolders(ctx, addon)) if (!shared.has(folder) || mains.has(folder)) union.add(folder);
  }
  return [...union];
}

export async function deleteAddons(ctx: DeleteContext, selected: CatalogAddon[], clearSelection?: () => void): Promise<boolean> {
  const tr = translator(ctx.t);
  try {
    const folders = await foldersOfMany(ctx, selected);
    if (folders.length === 0) {
      ctx.showToastMessage(tr('toasts.noFoldersFoundToDelete', 'No folders found to delete.'), 'warning');
      return false;
    }
    const count = selected.length;
    const done = await stageWithUndo(ctx, {
      addonsDir: ctx.addonsDir,
      folders,
      message: tr('toasts.addonsDeletedSuccessfully', 'Successfully deleted {{count}} addon(s).', { count }),
      restoredMessage: tr('toasts.addonsRestored', '{{count}} addon(s) restored.', { count }),
      addonIds: selected.map((a) => ctx.getAddonUniqueId?.(a) ?? a.id),
      onPurge: async () => {
        for (const a of selected) await ctx.countUninstall?.(a.id, a['post_type']);
      },
    });
    clearSelection?.();
    return done;
  } catch (error) {
    reportFailure(ctx, error, tr('toasts.cannotDeleteAddonsPermission', 'Cannot delete addon(s): a permission error occurred.'), tr('toasts.failedToDeleteSelectedAddons', 'Failed to delete selected addons.'));
    return false;
  }
}

// The confirmation's "Delete" for a nested addon; no uninstall counter here.
export async function confirmNestedDelete(ctx: DeleteContext, addon: CatalogAddon, keptNested: CatalogAddon[], close?: () => void): Promise<boolean> {
  const tr = translator(ctx.t);
  close?.();
  const addons = [addon, ...keptNested];
  try {
    const folders = await foldersOfMany(ctx, addons, true);
    return await stageWithUndo(ctx, {
      addonsDir: ctx.addonsDir,
      folders,
      message: tr('toasts.bulkDeletedAddons', 'Successfully deleted addon(s).'),
      restoredMessage: tr('toasts.addonsRestored', '{{count}} addon(s) restored.', { count: addons.length }),
      addonIds: addons.map((a) => ctx.getAddonUniqueId?.(a) ?? a.id),
    });
  } catch (error) {
    reportFailure(ctx, error, tr('toasts.cannotDeleteAddonsPermission', 'Cannot delete addon(s): a permission error occurred.'), tr('toasts.failedToDeleteAddons', 'Failed to delete addon(s).'));
    return false;
  }
}
