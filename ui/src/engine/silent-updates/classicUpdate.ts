// Reading a game folder's classic records as the classic page does, and moving one addon to a
// newer CurseForge file, silently, through the page's own placement.
import { checkInstalledClassicAddons, classicModuleNames, readTrackingRecord, type ClassicFiles as ClassicScanFiles } from '../classic/ClassicTracking';
import { placeClassicArchive, type ClassicPlacementFiles } from '../classic/classicPlacement';
import { isValidFolderName } from '../folderName';
import type { DownloadsController } from '../downloads/DownloadsStore';
import { keptAsideOf, undoRootOf } from '../install/keptAside';
import { translator } from '../install/types';
import type { UndoRegistry } from '../install/undoRegistry';
import type { ClassicRecord, CurseForgeFile } from './classicUpdateCheck';
import { SILENT_PREFIX } from './SilentUpdatePass';
import type { PassContext, SilentServer } from './types';

const DEFAULT_IMAGE = 'public/default-image.jpg';
const log = (...args: unknown[]) => console.log('[SilentUpdates]', ...args);
const FAILED_ENTRY_REMOVE_MS = 3_000;

export interface ClassicFiles extends ClassicPlacementFiles {
  resolveAddonsFolder(gamePath: string): Promise<string>;
  pathJoin(...parts: string[]): string;
  createFolder(path: string): Promise<unknown>;
  writeBase64(path: string, base64: string): Promise<unknown>;
  userDataPath(): string;
}

export interface ClassicUpdateDeps {
  files: ClassicFiles;
  fetchArchive(url: string): Promise<{ ok: boolean; statusText: string; base64(): Promise<string> }>;
  now(): number;
  yieldToPage(): Promise<void>;
  // The global extraction chain: the new files land in AddOns while no install places its own.
  runExclusive<T>(task: () => Promise<T>): Promise<T>;
  // The page's registry of undo batches, so its stale purge keeps the old folders while they are aside.
  undo: UndoRegistry;
  sleep?: (ms: number) => Promise<unknown>;
}

// Through the classic page's reader: a record whose folders are all gone is removed, not updated.
export async function readClassicRecords(files: ClassicScanFiles, gameDir: string, runExclusive?: <T>(task: () => Promise<T>) => Promise<T>): Promise<ClassicRecord[]> {
  const installed = await checkInstalledClassicAddons(files, gameDir, runExclusive ? { runExclusive } : {});
  return Object.values(installed).map((entry) => entry.classicTracking.originalData as ClassicRecord);
}

const text = (v: unknown) => (typeof v === 'string' && v ? v : undefined);

function imageOf(record: ClassicRecord): string {
  const logo = (record.apiData as { logo?: { thumbnailUrl?: unknown; url?: unknown } } | undefined)?.logo;
  return text(record.featured_image) ?? text(logo?.thumbnailUrl) ?? text(logo?.url) ?? DEFAULT_IMAGE;
}

function slugOf(record: ClassicRecord): string | null {
  return text((record.apiData as { slug?: unknown } | undefined)?.slug) ?? null;
}

function nextRecord(record: ClassicRecord, file: CurseForgeFile, target: string, at: number): Record<string, unknown> {
  const now = new Date(at).toISOString();
  const list = (v: unknown, fallback: unknown) => (Array.isArray(v) ? v : Array.isArray(fallback) ? fallback : []);
  return {
    ...record,
    id: Number(record.id),
    name: record.name || record.title,
    version: file.displayName,
    fileId: file.id,
    installDate: record.installDate ?? now,
    expansion: record.expansion,
    fileName: file.fileName,
    fileFingerprint: file.fileFingerprint,
    fileLength: file.fileLength,
    releaseType: file.releaseType,
    gameVersions: [target],
    modules: list(file.modules, record.modules),
    dependencies: list(file.dependencies, record.dependencies),
    lastUpdateCheck: now,
    disableUpdates: record.disableUpdates === true,
  };
}

// The record as the chain finds it when the new files are about to land. The page may have turned
// updates off or deleted the addon while the file downloaded: then nothing is placed.
async function recordStillWanted(files: ClassicFiles, addonsDir: string, id: number): Promise<ClassicRecord | null> {
  let current: ClassicRecord | null;
  try {
    current = (await readTrackingRecord(files, addonsDir, id)) as ClassicRecord | null;
  } catch (error) {
    console.warn('[SilentUpdates] Classic record unreadable, left alone:', id, error);
    return null;
  }
  if (!current || current.disableUpdates === true || (current.trackingData as { disableUpdates?: unknown } | undefined)?.disableUpdates === true) return null;
  // A delete moves the folders aside before it removes the record.
  const modules = classicModuleNames(current.modules).filter(isValidFolderName);
  if (modules.length === 0) return current;
  for (const m of modules) if (await files.fileExists(files.pathJoin(addonsDir, m))) return current;
  return null;
}

// Answers false when the addon was left alone because the page changed it meanwhile.
export async function applyClassicUpdate(
  deps: ClassicUpdateDeps,
  record: ClassicRecord,
  file: CurseForgeFile,
  server: SilentServer,
  serverPath: string,
  target: string,
  context: PassContext,
): Promise<boolean> {
  const { files } = deps;
  const downloads: DownloadsController | null | undefined = context.downloadsContext;
  const id = Number(record.id);
  const title = String(record.title || record.name || record.id);
  const image = imageOf(record);
  const tr = translator(context.t);
  const serverName = server.s_name || tr('servers.clientClassic', 'Classic');
  if (!file.downloadUrl) throw new Error('Download URL not available');
  const entryId = `${SILENT_PREFIX}classic-${id}-${deps.now()}`;
  downloads?.addDownload(entryId, {
    type: 'addon',
    name: title,
    image,
    serverName,
    status: 'downloading',
    progress: 0,
    step: tr('addons.installationSteps.downloadingAddonFile', 'Downloading addon file...'),
    downloadedBytes: 0,
    totalBytes: 0,
    startTime: deps.now(),
  });
  await deps.yieldToPage();
  try {
    const response = await deps.fetchArchive(file.downloadUrl);
    if (!response.ok) throw new Error(`Failed to download addon: ${response.statusText}`);
    const base64 = await response.base64();
    downloads?.updateDownload(entryId, { status: 'installing', progress: 50, step: tr('addons.installationSteps.extractingAddon', 'Extracting addon...') });

    const addonsDir = await files.resolveAddonsFolder(serverPath);
    const zipPath = files.pathJoin(files.userDataPath(), `temp_silent_classic_${id}_${deps.now()}.zip`);
    let placed = false;
    try {
      await files.writeBase64(zipPath, base64);
      // The old folders go aside and come back when the new ones cannot be placed.
      placed = await deps.runExclusive(async () => {
        const current = await recordStillWanted(files, addonsDir, id);
        if (!current) return false;
        await files.createFolder(addonsDir);
        const next = nextRecord(current, file, target, deps.now());
        await placeClassicArchive(
          { files, undo: deps.undo, sleep: deps.sleep ?? ((ms) => new Promise((resolve) => setTimeout(resolve, ms))) },
          {
            addonsDir,
            archive: zipPath,
            id,
            replaces: [...classicModuleNames(current.modules), ...classicModuleNames(file.modules)],
            moduleFolders: classicModuleNames(file.modules).filter(isValidFolderName),
            addonName: String(current.name || current.title || ''),
            addonSlug: slugOf(current),
            record: () => next,
          },
        );
        return true;
      });
    } finally {
      try {
        if (await files.fileExists(zipPath)) await files.deleteFile(zipPath);
      } catch (error) {
        console.error('[SilentUpdates] Classic temp zip cleanup failed:', error);
      }
    }
    if (!placed) {
      log('Classic update dropped, the addon changed while it downloaded:', title);
      downloads?.removeDownload(entryId);
      return false;
    }
    if (downloads) downloads.completeDownload(entryId, { name: title, image, serverName, type: 'addon' });
    return true;
  } catch (error) {
    const kept = keptAsideOf(error);
    if (kept) console.error('[SilentUpdates] Classic update failed; the previous version waits in', undoRootOf(kept.addonsDir), kept.undoIds, title);
    downloads?.updateDownload(entryId, { status: 'error', step: (error as { message?: string } | null)?.message ?? String(error) });
    setTimeout(() => downloads?.removeDownload(entryId), FAILED_ENTRY_REMOVE_MS);
    throw error;
  }
}
