// Page operations that are plain functions over the bridge: the updates toggle and the update from
// the page.
import { pathJoin } from '../../bridge/paths';
import { archiveFileName, folderPairs, type CatalogAddon } from '../../engine/catalog/types';
import { isValidFolderName } from '../../engine/folderName';
import { compareVersions } from '../../engine/install/versions';
import { readTrackingFile } from '../../engine/tracking/trackingFileReader';
import { toggleDisableUpdates, trackingFilePath, writeTrackingFile } from '../../engine/tracking/trackingFileWriter';
import type { WritableFiles } from '../../engine/writeWithPermissionFix';

export interface ToggleFiles extends WritableFiles {
  fileExists(path: string): Promise<boolean>;
  readFile(path: string): Promise<string>;
}

export type ToggleOutcome = { kind: 'disabled' | 'enabled' } | { kind: 'no-file' } | { kind: 'failed'; error: unknown };

// Switches "DisableUpdates: true" in AddOns/{key}/{key}.kestrova: read and written in the extraction
// chain, so the file is never rewritten while an install or delete has the folder moved aside.
export async function toggleUpdates(
  files: ToggleFiles,
  addonsDir: string,
  key: string,
  runExclusive: <T>(task: () => Promise<T>) => Promise<T>,
): Promise<ToggleOutcome> {
  const path = trackingFilePath(addonsDir, key);
  try {
    return await runExclusive(async (): Promise<ToggleOutcome> => {
      if (!path || !(await files.fileExists(path))) return { kind: 'no-file' };
      const next = toggleDisableUpdates(await files.readFile(path));
      await writeTrackingFile(files, path, next, true);
      return { kind: next.includes('DisableUpdates: true') ? 'disabled' : 'enabled' };
    });
  } catch (error) {
    console.error('[Kestrova] Updates toggle could not write', path, error);
    return { kind: 'failed', error };
  }
}

export interface UpdateCheckFiles {
  fileExists(path: string): Promise<boolean>;
  readFile(path: string): Promise<string>;
  readVersionFromToc(path: string): Promise<string | null>;
}

// Whether the page's "update" of an addon has anything newer to install; the reinstall itself
// writes the new version and tracking file once the new folders are in place.
export async function pageUpdateCheck(
  files: UpdateCheckFiles,
  addonsDir: string,
  addon: CatalogAddon,
  remoteFingerprint: (local: string) => Promise<string | null>,
): Promise<{ newer: boolean; tocVersion: string }> {
  const main = folderPairs(addon).find((p) => p.main)?.name;
  if (!main || !isValidFolderName(main)) return { newer: true, tocVersion: '1.0.0' };
  let tocVersion = '1.0.0';
  try {
    tocVersion = (await files.readVersionFromToc(pathJoin(addonsDir, main, `${main}.toc`))) || '1.0.0';
  } catch {
    tocVersion = '1.0.0';
  }
  const trackingPath = trackingFilePath(addonsDir, main)!;
  let info: ReturnType<typeof readTrackingFile> | null = null;
  try {
    if (await files.fileExists(trackingPath)) info = readTrackingFile(await files.readFile(trackingPath));
  } catch {
    info = null;
  }
  const fields = addon.custom_fields ?? {};
  const remoteVersion = typeof fields.version === 'string' ? fields.version : '';
  let newer =
    compareVersions(remoteVersion, info?.version || '0.0.0') > 0 ||
    Boolean(info?.filename !== undefined && info?.filename !== null && info.filename !== archiveFileName(fields.file));
  if (!newer && info?.gitFingerprint) {
    const remote = await remoteFingerprint(info.gitFingerprint);
    newer = Boolean(remote && remote !== info.gitFingerprint);
  }
  return { newer, tocVersion };
}
