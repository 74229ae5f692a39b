// Replacing addon folders without destroying them first: old folders are moved aside into undo
// batches and only purged once the new ones stand; a failure takes out the entries the attempt
// recorded as its own and moves the old folders back. Anything else in AddOns is never touched.
// The batches say on disk that their placement runs until it is marked finished (the record
// written): if the app stops before, the next scan rolls the placement back instead of purging.
import { pathJoin } from '../../bridge/paths';
import { isValidFolderName } from '../folderName';
import { KEPT_ASIDE_SENTENCE, codeOf, codedError, messageOf, type InstallFiles } from './types';
import type { UndoRegistry } from './undoRegistry';

export const ROLLBACK_INCOMPLETE = 'ROLLBACK_INCOMPLETE';

// The file commands a staged replace needs.
export type StagedFiles = Pick<
  InstallFiles,
  'fileExists' | 'readDirAndFiles' | 'extractZip' | 'deleteFolder' | 'detectLockedFiles' | 'stageAddonFoldersForUndo' | 'restoreStagedAddonFolders' | 'purgeStagedAddonFolders' | 'markStagedPlacement'
> &
  Partial<Pick<InstallFiles, 'purgeStaleAddonUndo'>>;

export interface LockReport {
  folder: string;
  files: string[];
}

// Every folder is asked before any is touched; a failing check counts as nothing locked.
export async function findLockedFolder(files: Pick<StagedFiles, 'detectLockedFiles'>, addonsDir: string, folders: readonly string[]): Promise<LockReport | null> {
  const reports = await Promise.all(
    folders.map(async (folder) => {
      try {
        const answer = await files.detectLockedFiles(pathJoin(addonsDir, folder));
        return { folder, files: Array.isArray(answer) ? answer.map(String) : [] };
      } catch {
        return { folder, files: [] };
      }
    }),
  );
  return reports.find((r) => r.files.length > 0) ?? null;
}

export function lockedError(report: LockReport): Error {
  return codedError(
    `Cannot update ${report.folder} because ${report.files.length} file(s) are in use by another process. Please close World of Warcraft or any other application using this addon, then try again.`,
    'ELOCKED',
    { files: report.files, folder: report.folder },
  );
}

export class StagedReplace {
  private readonly batches: string[] = [];
  private readonly staged = new Set<string>();
  // AddOns entries this attempt made (extracted, copied or renamed into place).
  readonly created = new Set<string>();
  // Set when the listing after an extraction failed: what the attempt made is then not known.
  private createdUnknown = false;
  // AddOns as the last extraction left it, for placement to read instead of listing it again.
  listingAfterExtract: { directories: string[]; files: string[] } | null = null;

  constructor(
    private readonly files: StagedFiles,
    private readonly addonsDir: string,
    private readonly registry: UndoRegistry,
  ) {}

  get stagedNames(): ReadonlySet<string> {
    return this.staged;
  }

  // Moves the existing folders among names aside; names already staged or missing are passed over.
  async stage(names: readonly string[]): Promise<void> {
    await this.settleInterrupted();
    const wanted = [...new Set(names)].filter((n) => isValidFolderName(n) && !this.staged.has(n));
    // Asked all at once: each answer is a round trip through the page, and an addon may have dozens.
    const exists = await Promise.all(wanted.map((name) => this.files.fileExists(pathJoin(this.addonsDir, name))));
    const present = wanted.filter((_, i) => exists[i]);
    if (present.length === 0) return;
    let answer: unknown;
    try {
      answer = await this.files.stageAddonFoldersForUndo(this.addonsDir, present, true);
    } catch (error) {
      if (codeOf(error) === 'NOT_FOUND') return;
      throw error;
    }
    const { undoId, folders } = (answer ?? {}) as { undoId?: unknown; folders?: unknown };
    if (typeof undoId !== 'string' || !undoId) throw codedError('Could not move the old addon folders aside.', 'IO_ERROR');
    this.batches.push(undoId);
    this.registry.remember(this.addonsDir, undoId);
    for (const name of Array.isArray(folders) ? folders : present) this.staged.add(String(name));
  }

  // A placement the app was stopped in is rolled back before this session first changes that AddOns
  // folder: rolled back later, it would take whatever landed beside it meanwhile for its own.
  private async settleInterrupted(): Promise<void> {
    if (!this.files.purgeStaleAddonUndo || this.registry.isSettled(this.addonsDir)) return;
    // Tried once a session: a folder whose purge fails is left to the page's next scan.
    this.registry.markSettled(this.addonsDir);
    try {
      await this.files.purgeStaleAddonUndo(this.addonsDir, this.registry.keepIds(this.addonsDir));
    } catch (error) {
      console.warn('[AddonInstall] Could not settle earlier undo batches:', this.addonsDir, error);
    }
  }

  // Unpacks the archive into AddOns and records every entry it made (an extraction cannot name
  // them); answers the listing from before. Only sound inside the extraction chain, where nothing
  // else changes AddOns meanwhile.
  async extract(archive: string): Promise<{ directories: string[]; files: string[] }> {
    const before = await this.files.readDirAndFiles(this.addonsDir);
    const known = new Set([...before.directories, ...before.files]);
    this.listingAfterExtract = null;
    try {
      await this.files.extractZip(archive, this.addonsDir);
    } finally {
      try {
        const now = await this.files.readDirAndFiles(this.addonsDir);
        this.listingAfterExtract = now;
        for (const name of [...now.directories, ...now.files]) if (!known.has(name)) this.recordCreated(name);
      } catch (error) {
        this.createdUnknown = true;
        console.error('[AddonInstall] Could not list AddOns after extracting:', error);
      }
    }
    return before;
  }

  recordCreated(name: string): void {
    if (isValidFolderName(name)) this.created.add(name);
  }

  // The commit point: from here on an interrupted run keeps the new version.
  private async markFinished(): Promise<void> {
    if (this.batches.length === 0) return;
    try {
      await this.files.markStagedPlacement(this.addonsDir, [...this.batches], 'finished');
    } catch (error) {
      console.warn('[AddonInstall] Could not mark the placement finished:', this.batches, error);
    }
  }

  async commit(): Promise<void> {
    await this.markFinished();
    for (const undoId of this.batches) {
      try {
        await this.files.purgeStagedAddonFolders(this.addonsDir, undoId);
      } catch (error) {
        console.warn('[AddonInstall] Could not purge replaced folders:', undoId, error);
      }
      this.registry.forget(this.addonsDir, undoId);
    }
    this.batches.length = 0;
  }

  // For installs that overwrite in place: staged folders the new files did not recreate go back,
  // those that were recreated are dropped with their batch (a restore keeps them staged).
  async settleKeepingUnreplaced(): Promise<void> {
    await this.markFinished();
    for (const undoId of [...this.batches].reverse()) {
      try {
        await this.files.restoreStagedAddonFolders(this.addonsDir, undoId);
        await this.files.purgeStagedAddonFolders(this.addonsDir, undoId);
      } catch (error) {
        console.warn('[AddonInstall] Could not settle replaced folders:', undoId, error);
      }
      this.registry.forget(this.addonsDir, undoId);
    }
    this.batches.length = 0;
  }

  // Takes out what the attempt made, then moves the old folders back. When the attempt's entries
  // cannot all be cleared (or are not known), the old folders stay aside and remembered, never
  // restored over the remains, and the failure says so (thrown, carrying the cause's code).
  async rollback(cause?: unknown): Promise<void> {
    let cleared = !this.createdUnknown;
    for (const name of this.created) {
      try {
        await this.files.deleteFolder(pathJoin(this.addonsDir, name));
      } catch (error) {
        cleared = false;
        console.error('[AddonInstall] Could not remove a partly placed entry:', name, error);
      }
    }
    this.created.clear();
    if (!cleared && this.batches.length > 0) {
      // The batches stay remembered and are marked kept aside: no purge ends them before the user can.
      const undoIds = [...this.batches];
      console.error('[AddonInstall] Rollback incomplete; the replaced folders stay staged:', undoIds);
      this.batches.length = 0;
      // Kept for the user: never rolled back later over what then stands in AddOns.
      await this.files.markStagedPlacement(this.addonsDir, undoIds, 'keptAside').catch((error: unknown) => console.error('[AddonInstall] Could not mark the old version kept aside:', error));
      const reason = messageOf(cause);
      throw codedError(
        `${reason ? `${reason} ` : ''}${KEPT_ASIDE_SENTENCE.english}`,
        codeOf(cause) ?? ROLLBACK_INCOMPLETE,
        { keptAside: { addonsDir: this.addonsDir, undoIds } },
      );
    }
    for (const undoId of [...this.batches].reverse()) {
      try {
        const answer = (await this.files.restoreStagedAddonFolders(this.addonsDir, undoId)) as { skipped?: unknown } | null;
        const skipped = Array.isArray(answer?.skipped) ? answer.skipped : [];
        // Those stay staged (the restore keeps them, marked kept aside) and the batch stays
        // remembered for the user.
        if (skipped.length > 0) {
          console.error('[AddonInstall] Old folders not restored:', skipped);
          continue;
        }
      } catch (error) {
        console.error('[AddonInstall] Could not restore the replaced folders:', undoId, error);
        continue;
      }
      this.registry.forget(this.addonsDir, undoId);
    }
    this.batches.length = 0;
  }
}
