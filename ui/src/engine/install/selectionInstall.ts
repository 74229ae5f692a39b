// The install chosen among several catalogue addons that fit one folder: the candidate's archive
// streams to disk with byte progress, the group's folders go aside while it is unpacked and come
// back if that fails, and the archive is removed afterwards.
import { isPathInside } from '../addonsFolder';
import { folderPairs, type CatalogAddon } from '../catalog/types';
import { archiveDownloadPercent } from '../downloads/downloadFormat';
import type { DownloadProgressHub } from '../downloads/progressEvents';
import type { InstalledAddons } from '../scan/types';
import { selectionInstallTrackingText, trackingFilePath, writeTrackingFile } from '../tracking/trackingFileWriter';
import { removeDownloadedArchive, storedArchiveName } from './fileNames';
import { StagedReplace } from './StagedReplace';
import { codedError, type InstallFiles } from './types';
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
    await deps.runExclusive(() => replaceWithArchive(deps, r, path));
  } finally {
    await removeDownloadedArchive(files, archive);
  }

  const pairs = folderPairs(r.addon);
  const main = pairs.find((f) => f.main)?.name ?? r.groupFolder;
  const tracking = trackingFilePath(r.addonsDir, main);
  const folders = pairs.map((f) => f.name);
  if (tracking) await writeTrackingFile(files, tracking, selectionInstallTrackingText({ id: r.addon.id, folders, updatedAt: new Date(now()).toISOString() }), false);
  return { [main]: { ...(r.addon as object), localVersion: String(r.addon.custom_fields?.version ?? '') } } as unknown as InstalledAddons;
}

// Inside the extraction chain: nothing else lists or changes AddOns meanwhile.
async function replaceWithArchive(deps: SelectionInstallDeps, r: SelectionInstallRequest, archive: string): Promise<void> {
  const replace = new StagedReplace(deps.files, r.addonsDir, deps.undo);
  try {
    await deps.files.createFolder(r.addonsDir);
    await replace.stage(r.candidates.flatMap((a) => folderPairs(a).map((f) => f.name)));
    await replace.extract(archive);
  } catch (error) {
    await replace.rollback();
    throw error;
  }
  await replace.commit();
}
