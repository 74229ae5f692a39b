// The classic page's list actions, free of React: deleting a selection, updating every addon with
// an update, and tallying an import. Each answers what the user is told; the page shows it.
import type { InstalledClassicAddon } from '../../engine/classic';
import { mapWithLimit } from '../../engine/mapWithLimit';
import { importSummary } from './importSummary';

export interface Notice {
  key: string | null;
  english: string;
  kind: 'success' | 'warning' | 'danger' | 'info';
}

// Deletes one by one; any delete that failed (answered false or threw) makes the failure notice.
export async function deleteSelected(addons: readonly InstalledClassicAddon[], deleteOne: (addon: InstalledClassicAddon) => Promise<boolean>): Promise<Notice | null> {
  let failed = 0;
  for (const addon of addons) {
    try {
      if (!(await deleteOne(addon))) failed++;
    } catch (error) {
      console.error('[Classic] bulk delete failed:', addon.id, error);
      failed++;
    }
  }
  return failed > 0 ? { key: 'toasts.failedToDeleteSelectedAddons', english: 'Failed to delete selected addons.', kind: 'danger' } : null;
}

export interface UpdateAllSeams {
  install(addon: InstalledClassicAddon): Promise<boolean>;
  dequeue(key: string): void;
  refresh(): Promise<void>;
}

// An install that answers false is a failure, as much as one that throws.
export async function updateAll(targets: ReadonlyArray<readonly [string, InstalledClassicAddon]>, seams: UpdateAllSeams): Promise<Notice> {
  if (targets.length === 0) return { key: 'addons.noAddonsNeedUpdating', english: 'No addons need updating.', kind: 'info' };
  let failed = 0;
  for (const [key, addon] of targets) {
    try {
      if (!(await seams.install(addon))) failed++;
    } catch (error) {
      console.error('[Classic] update failed:', addon.id, error);
      failed++;
    } finally {
      seams.dequeue(key);
    }
  }
  try {
    await seams.refresh();
  } catch (error) {
    console.error('[Classic] refresh after Update All failed:', error);
    failed = Math.max(failed, 1);
  }
  return failed > 0 ? { key: 'toasts.failedToUpdateAllAddons', english: 'Failed to update all addons.', kind: 'danger' } : { key: 'addons.allAddonsUpdatedSuccessfully', english: 'All addons updated successfully.', kind: 'success' };
}

// The refresh button's word on how My Addons reloaded.
export async function refreshWithNotice(refresh: () => Promise<unknown>): Promise<Notice> {
  try {
    await refresh();
    return { key: 'toasts.addonsRefreshedSuccessfully', english: 'Addons refreshed successfully', kind: 'success' };
  } catch (error) {
    console.error('[Classic] refresh failed:', error);
    return { key: 'toasts.failedToRefreshAddons', english: 'Failed to refresh addons', kind: 'danger' };
  }
}

// Counts the imports of one code; the last one answers the summary notice.
export class ImportTally {
  private total = 0;
  private done = 0;
  private installed = 0;

  start(total: number): void {
    this.total = total;
    this.done = 0;
    this.installed = 0;
  }

  async run(install: () => Promise<boolean>): Promise<{ ok: boolean; summary: Notice | null }> {
    let ok = false;
    try {
      ok = await install();
    } catch (error) {
      console.error('[Classic] import failed:', error);
    }
    this.done++;
    if (ok) this.installed++;
    const summary = this.done >= this.total ? importSummary(this.installed, this.total) : null;
    return { ok, summary };
  }
}

// An import code may name up to 200 addons; the details of those Browse has not listed are asked a
// few at a time, so a long code never sends hundreds of requests at once.
export const IMPORT_LOOKUPS_AT_ONCE = 4;

export interface ImportRowSeams<Row> {
  listed(id: number): Row | undefined;
  details(id: number): Promise<Row>;
  unknown(id: number): Row;
}

// One row per id, in the code's order: the listed Browse entry, else the details, else a placeholder.
export function resolveImportRows<Row>(ids: readonly number[], seams: ImportRowSeams<Row>): Promise<Row[]> {
  return mapWithLimit(ids, IMPORT_LOOKUPS_AT_ONCE, async (id) => {
    const known = seams.listed(id);
    if (known !== undefined) return known;
    try {
      return await seams.details(id);
    } catch {
      return seams.unknown(id);
    }
  });
}
