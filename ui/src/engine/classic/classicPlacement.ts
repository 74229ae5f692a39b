// Putting a downloaded CurseForge archive into AddOns, for the classic page and the background
// updates alike. The folders the new files may overwrite are checked for locks and moved aside
// first; the record is written last; any failure takes out what the attempt made and puts the old
// folders (and the old record) back. Only sound inside the extraction chain.
import { isValidFolderName } from '../folderName';
import { StagedReplace, findLockedFolder, lockedError, type StagedFiles } from '../install/StagedReplace';
import type { UndoRegistry } from '../install/undoRegistry';
import { listVisibleEntries, pickClassicAddonFolders, trackingFilePathFor, writeClassicTrackingFile, type ClassicFiles } from './ClassicTracking';
import type { ClassicTrackingRecord } from './types';

export const SECOND_LISTING_DELAY_MS = 250;

export type ClassicPlacementFiles = StagedFiles & Pick<ClassicFiles, 'readDir' | 'readFile' | 'createHiddenFolder' | 'overwriteFile' | 'deleteFile'>;

export interface ClassicPlacementDeps {
  files: ClassicPlacementFiles;
  undo: UndoRegistry;
  sleep: (ms: number) => Promise<unknown>;
}

export interface ClassicPlacement {
  addonsDir: string;
  archive: string;
  id: number;
  // Folders the new files may overwrite: the installed version's and the file's own modules.
  replaces: readonly string[];
  // The file's module names, for finding its folders when the archive only refilled existing ones.
  moduleFolders: readonly string[];
  addonName: string;
  addonSlug: string | null;
  // Run once the archive is unpacked and AddOns listed again.
  afterExtract?: () => Promise<void>;
  // The record to write for the folders placed.
  record: (folders: string[]) => Partial<ClassicTrackingRecord> | Promise<Partial<ClassicTrackingRecord>>;
}

// Answers the folders the addon now has.
export async function placeClassicArchive(deps: ClassicPlacementDeps, p: ClassicPlacement): Promise<string[]> {
  const { files } = deps;
  const aside = [...new Set(p.replaces)].filter(isValidFolderName);
  const locked = await findLockedFolder(files, p.addonsDir, aside);
  if (locked) throw lockedError(locked);

  const replace = new StagedReplace(files, p.addonsDir, deps.undo);
  const recordPath = trackingFilePathFor(p.addonsDir, p.id);
  // The record's text before this attempt wrote it; undefined until the write is near.
  let oldRecord: string | null | undefined;
  let folders: string[];
  try {
    await replace.stage(aside);
    const listing = await replace.extract(p.archive);
    const before = new Set([...listing.directories, ...listing.files]);
    let after = await listVisibleEntries(files, p.addonsDir);
    if (after.length === 0) {
      await deps.sleep(SECOND_LISTING_DELAY_MS);
      after = await listVisibleEntries(files, p.addonsDir);
    }
    await p.afterExtract?.();
    folders = pickClassicAddonFolders({
      extractedFolders: after.filter((n) => !before.has(n)),
      moduleFolders: [...p.moduleFolders],
      existingFolders: after,
      addonName: p.addonName,
      addonSlug: p.addonSlug,
    });
    if (folders.length === 0) throw new Error('Could not determine extracted addon folders');
    const record = await p.record(folders);
    oldRecord = (await files.fileExists(recordPath)) ? await files.readFile(recordPath) : null;
    await writeClassicTrackingFile(files, p.addonsDir, p.id, record);
  } catch (error) {
    if (oldRecord !== undefined) await putRecordBack(files, recordPath, oldRecord);
    await replace.rollback(error);
    throw error;
  }
  await replace.settleKeepingUnreplaced();
  return folders;
}

// A record that names the new version must not stay beside the old folders.
async function putRecordBack(files: ClassicPlacementFiles, recordPath: string, text: string | null): Promise<void> {
  try {
    if (text !== null) await files.overwriteFile(recordPath, text);
    else if (await files.fileExists(recordPath)) await files.deleteFile(recordPath);
  } catch (error) {
    console.error('[Classic] Could not put the previous tracking record back:', recordPath, error);
  }
}
