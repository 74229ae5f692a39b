// The install chosen among several catalogue addons that fit one folder: the candidate's archive
// streams to disk with byte progress, the group's folders go aside while it is unpacked and placed
// like any install's, and come back if that fails; the archive is removed afterwards.
import { isPathInside } from '../addonsFolder';
import { folderPairs, type CatalogAddon } from '../catalog/types';
import { archiveDownloadPercent } from '../downloads/downloadFormat';
import type { DownloadProgressHub } from '../downloads/progressEvents';
import type { InstalledAddons } from '../scan/types';
import { customMarkTrackingText, selectionInstallTrackingText, trackingFilePath, writeTrackingFile } from '../tracking/trackingFileWriter';
import { removeDownloadedArchive, storedArchiveName } from './fileNames';
import { isValidFolderName } from '../folderName';
import { placeAndCheck, type FolderList, type PlacementContext } from './placement';
import { StagedReplace, findLockedFolder, lockedError } from './StagedReplace';
import { codeOf, codedError, type InstallFiles } from './types';
import type { UndoRegistry } from './undoRegistry';

export const INVALID_INSTALL_PATH = 'INVALID_INSTALL_PATH';
export const NO_SOURCE_URL = 'NO_SOURCE_URL';

export interface SelectionInstallDeps {
  files: InstallFiles & Parameters<typeof writeTrackingFile>[0];
  progress: Pick<DownloadProgressHub, 'follow'>;
  runExclusive: <T>(task: () => Promise<T>) => Promise<T>;
  undo: UndoRegistry;
  now?: () => number;
}

export interface SelectionInstallRequest {
  addon: CatalogAddon;
  // Every candidate of the group: the folders of each are replaced by the chosen one's.
  candidates: readonly CatalogAddon[];
  gameDir: string;
  addonsDir: string;
  // The group's folder, for a candidate whose folder list names no main folder.
  groupFolder: string;
  onProgress?: (percent: number) => void;
}

// Answers the installed-list entry of the new addon, under its main folder. Fails with the code
// INVALID_INSTALL_PATH or NO_SOURCE_URL before anything is touched, or with the failing step's error.
export async function installSelectedAddon(deps: SelectionInstallDeps, r: SelectionInstallRequest): Promise<InstalledAddons> {
  const { files } = deps;
  const now = deps.now ?? Date.now;
  if (!r.addonsDir || !isPathInside(r.addonsDir, r.gameDir)) throw codedError('Invalid install path.', INVALID_INSTALL_PATH);
  const url = r.addon.custom_fields?.file;
  if (typeof url !== 'string' || !url) throw codedError("The source URL for this addon couldn't be found.", NO_SOURCE_URL);

  const progressId = `selection-${r.addon.id}-${now()}`;
  let archive: string | null = null;
  try {
    const path = await deps.progress.follow(
      progressId,
      (e) => r.onProgress?.(archiveDownloadPercent(e.loaded, e.total)),
      () => files.downloadZipFromUrl(url, storedArchiveName(r.addon.id, now(), url), progressId),
      '[Selection]',
    );
    archive = path;
    r.onProgress?.(100);
  } catch (error) {
    await removeDownloadedArchive(files, archive);
    throw error;
  }
  // Catalogue data decides the names; only names that stay inside AddOns are used.
  const pairs = folderPairs(r.addon).filter((p) => isValidFolderName(p.name));
  const main = pairs.find((p) => p.main)?.name ?? (isValidFolderName(r.groupFolder) ? r.groupFolder : null);
  let placedMain: string;
  try {
    if (!main) throw codedError('Missing mainFolder in custom_fields.folder_list', 'INVALID_PATH');
    const listed: FolderList = pairs.map((p) => [p.name, p.main ? '1' : '0'] as const);
    const folderList: FolderList = pairs.some((p) => p.main) ? listed : [[main, '1'], ...listed];
    placedMain = await deps.runExclusive(() => replaceWithArchive(deps, r, archive!, main, folderList, new Date(now()).toISOString()));
  } finally {
    await removeDownloadedArchive(files, archive);
  }
  return { [placedMain]: { ...(r.addon as object), localVersion: String(r.addon.custom_fields?.version ?? '') } } as unknown as InstalledAddons;
}

// A tracking write that found no addon folder to write into: logged, never a folder made for it.
async function writeIntoAddonFolder(files: SelectionInstallDeps['files'], path: string | null, text: string, overwrite: boolean): Promise<void> {
  if (!path) return;
  try {
    await writeTrackingFile(files, path, text, overwrite);
  } catch (error) {
    if (codeOf(error) !== 'NOT_FOUND') throw error;
    console.warn('[Selection] No addon folder for the tracking file:', path, error);
  }
}

const english = (_key: string, text: string) => text;

// Inside the extraction chain: nothing else lists or changes AddOns meanwhile. The archive goes
// through the same placement and checks as a catalogue install; the tracking file is part of the
// placing, so a failed write brings the old folders back too. Answers the final main folder.
async function replaceWithArchive(deps: SelectionInstallDeps, r: SelectionInstallRequest, archive: string, mainFolder: string, folderList: FolderList, updatedAt: string): Promise<string> {
  const { files } = deps;
  const old = [...new Set(r.candidates.flatMap((a) => folderPairs(a).map((f) => f.name)))].filter(isValidFolderName);
  const locked = await findLockedFolder(files, r.addonsDir, old);
  if (locked) throw lockedError(locked);
  const replace = new StagedReplace(files, r.addonsDir, deps.undo);
  let main: string;
  try {
    await files.createFolder(r.addonsDir);
    await replace.stage(old);
    const listing = await replace.extract(archive);
    const ctx: PlacementContext = { files, addonsDir: r.addonsDir, replace, placed: replace.created };
    main = await placeAndCheck(
      ctx,
      { mainFolder, folderList, before: new Set(listing.directories), beforeFiles: new Set(listing.files), after: replace.listingAfterExtract },
      english,
    );
    const folders = folderList.map(([name, flag]) => (flag === '1' && name === mainFolder ? main : name));
    await writeIntoAddonFolder(files, trackingFilePath(r.addonsDir, main), selectionInstallTrackingText({ id: r.addon.id, folders, updatedAt }), false);
  } catch (error) {
    await replace.rollback(error);
    throw error;
  }
  await replace.commit();
  return main;
}

export interface CustomMarkRequest {
  addonsDir: string;
  folder: string;
  id: number;
}

// "Cancel" of the selection dialog: the folder's custom mark, written in the extraction chain and
// only into the folder as it stands (a folder moved aside meanwhile fails the mark).
export async function markFolderAsCustom(deps: Pick<SelectionInstallDeps, 'files' | 'runExclusive' | 'now'>, r: CustomMarkRequest): Promise<void> {
  const path = trackingFilePath(r.addonsDir, r.folder);
  if (!path) throw codedError('Invalid folder name.', 'INVALID_PATH');
  const text = customMarkTrackingText({ id: r.id, folders: [r.folder], updatedAt: new Date((deps.now ?? Date.now)()).toISOString() });
  await deps.runExclusive(() => writeTrackingFile(deps.files, path, text, false));
}
