// A failed install whose own new folders could not be cleared keeps the previous version in undo
// batches instead of putting it back over the remains. The batches are marked kept aside (the stale
// purge leaves them for days), and the failure's toast says where they wait and offers Undo.
import { pathDirname, pathJoin } from '../../bridge/paths';
import { localisedKeptAside, translator, type InstallFiles, type ToastFn, type TranslateFn } from './types';
import { restoreOutcome } from './undoableDelete';
import type { UndoRegistry } from './undoRegistry';

export interface KeptAside {
  addonsDir: string;
  undoIds: string[];
}

// The undo root beside AddOns, where the batches wait.
export const undoRootOf = (addonsDir: string): string => pathJoin(pathDirname(addonsDir), '.kestrova-undo');

export function keptAsideOf(error: unknown): KeptAside | null {
  const kept = error && typeof error === 'object' ? (error as { keptAside?: unknown }).keptAside : null;
  if (!kept || typeof kept !== 'object') return null;
  const { addonsDir, undoIds } = kept as Partial<KeptAside>;
  return typeof addonsDir === 'string' && Array.isArray(undoIds) && undoIds.length > 0 ? { addonsDir, undoIds } : null;
}

export interface KeptAsideSeams {
  files: Pick<InstallFiles, 'restoreStagedAddonFolders'>;
  registry: UndoRegistry;
  runExclusive: <T>(task: () => Promise<T>) => Promise<T>;
  showToastMessage: ToastFn;
  rescan?: () => unknown;
  t?: TranslateFn;
}

// Puts the batches back; a name an entry of AddOns now holds stays staged, remembered, and named.
export async function restoreKeptAside(seams: KeptAsideSeams, kept: KeptAside): Promise<void> {
  const tr = translator(seams.t);
  const skipped: string[] = [];
  let restored = 0;
  try {
    for (const undoId of [...kept.undoIds].reverse()) {
      await seams.runExclusive(async () => {
        const outcome = restoreOutcome(await seams.files.restoreStagedAddonFolders(kept.addonsDir, undoId));
        restored += outcome.count;
        skipped.push(...outcome.skipped);
        if (outcome.skipped.length === 0) seams.registry.forget(kept.addonsDir, undoId);
      });
    }
  } catch (error) {
    console.error('[AddonInstall] Could not put the previous version back:', error);
  }
  await Promise.resolve(seams.rescan?.()).catch(() => undefined);
  if (skipped.length > 0) {
    seams.showToastMessage(tr('toasts.addonsNotRestored', 'Not restored, a folder of the same name exists: {{folders}}', { folders: skipped.join(', ') }), 'warning');
  } else if (restored > 0) {
    seams.showToastMessage(tr('toasts.previousVersionRestored', 'The previous version was put back.'), 'success');
  } else {
    seams.showToastMessage(tr('toasts.previousVersionNotRestored', "Couldn't put the previous version back."), 'danger');
  }
}

// The failure toast's text and options: where the previous version waits, and an Undo for it.
export function keptAsideToast(seams: KeptAsideSeams, kept: KeptAside, failure: string, durationMs: number, kind = 'danger'): [string, string, Record<string, unknown>] {
  const tr = translator(seams.t);
  const where = tr('toasts.previousVersionKeptAside', 'The previous version waits in "{{folder}}" for 7 days: press Undo to put it back, or copy it from there.', {
    folder: kept.undoIds.length === 1 ? pathJoin(undoRootOf(kept.addonsDir), kept.undoIds[0]!) : undoRootOf(kept.addonsDir),
  });
  let used = false;
  const undo = async () => {
    if (used) return;
    used = true;
    await restoreKeptAside(seams, kept);
  };
  return [`${localisedKeptAside(failure, tr)} ${where}`, kind, { duration: durationMs, actionLabel: tr('common.undo', 'Undo'), onAction: undo }];
}
