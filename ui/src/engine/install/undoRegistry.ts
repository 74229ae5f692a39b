// The undo batches the page still owns, per AddOns folder: those behind a delete's Undo toast and
// those an install moved aside until it knows its outcome. The page's stale purge must keep both.
export class UndoRegistry {
  private readonly byFolder = new Map<string, Set<string>>();
  private readonly settled = new Set<string>();

  remember(addonsDir: string, undoId: string): void {
    let ids = this.byFolder.get(addonsDir);
    if (!ids) this.byFolder.set(addonsDir, (ids = new Set()));
    ids.add(undoId);
  }

  forget(addonsDir: string, undoId: string): void {
    const ids = this.byFolder.get(addonsDir);
    ids?.delete(undoId);
    if (ids && ids.size === 0) this.byFolder.delete(addonsDir);
  }

  // The keepIds for purge_stale_addon_undo of this folder.
  keepIds(addonsDir: string): string[] {
    return [...(this.byFolder.get(addonsDir) ?? [])];
  }

  // Whether this session has settled the folder's earlier undo batches (a stale purge ran there).
  isSettled(addonsDir: string): boolean {
    return this.settled.has(addonsDir);
  }

  markSettled(addonsDir: string): void {
    this.settled.add(addonsDir);
  }

  forgetFolder(addonsDir: string): void {
    this.byFolder.delete(addonsDir);
  }
}

export const undoRegistry = new UndoRegistry();

export interface StaleUndoPurge {
  files: { purgeStaleAddonUndo(addonsDir: string, keepIds: string[]): Promise<unknown> };
  registry: UndoRegistry;
  runExclusive: <T>(task: () => Promise<T>) => Promise<T>;
}

// Drops the batches of an AddOns folder nobody offers any more. The kept ids are read once the job's
// turn in the extraction chain has come: a delete queued before it has recorded its batch by then.
export function purgeStaleUndo(deps: StaleUndoPurge, addonsDir: string): Promise<unknown> {
  return deps.runExclusive(async () => {
    const answer = await deps.files.purgeStaleAddonUndo(addonsDir, deps.registry.keepIds(addonsDir));
    deps.registry.markSettled(addonsDir);
    return answer;
  });
}
