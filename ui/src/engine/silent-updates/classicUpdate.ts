// Reading a game folder's classic records as the classic page does, and moving one addon to a
// newer CurseForge file, silently.
import { CLASSIC_TRACKING_FOLDER, checkInstalledClassicAddons, type ClassicFiles as ClassicScanFiles } from '../classic/ClassicTracking';
import type { DownloadsController } from '../downloads/DownloadsStore';
import { translator } from '../install/types';
import type { ClassicRecord, CurseForgeFile } from './classicUpdateCheck';
import { SILENT_PREFIX } from './SilentUpdatePass';
import type { PassContext, SilentServer } from './types';

const DEFAULT_IMAGE = 'public/default-image.jpg';
const FAILED_ENTRY_REMOVE_MS = 3_000;

export interface ClassicFiles {
  resolveAddonsFolder(gamePath: string): Promise<string>;
  pathJoin(...parts: string[]): string;
  fileExists(path: string): Promise<boolean>;
  createFolder(path: string): Promise<unknown>;
  createHiddenFolder(path: string): Promise<unknown>;
  writeBase64(path: string, base64: string): Promise<unknown>;
  overwriteFile(path: string, content: string): Promise<unknown>;
  extractZip(zipPath: string, destination: string): Promise<unknown>;
  deleteFile(path: string): Promise<unknown>;
  userDataPath(): string;
}

export interface ClassicUpdateDeps {
  files: ClassicFiles;
  fetchArchive(url: string): Promise<{ ok: boolean; statusText: string; base64(): Promise<string> }>;
  now(): number;
  yieldToPage(): Promise<void>;
  // The global extraction chain: the new files land in AddOns while no install places its own.
  runExclusive<T>(task: () => Promise<T>): Promise<T>;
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

export async function applyClassicUpdate(
  deps: ClassicUpdateDeps,
  record: ClassicRecord,
  file: CurseForgeFile,
  server: SilentServer,
  serverPath: string,
  target: string,
  context: PassContext,
): Promise<void> {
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
    try {
      await files.writeBase64(zipPath, base64);
      // Extracted over the installed folders; a failure leaves the addon where it was.
      await deps.runExclusive(async () => {
        await files.createFolder(addonsDir);
        await files.extractZip(zipPath, addonsDir);
        await files.createHiddenFolder(files.pathJoin(addonsDir, CLASSIC_TRACKING_FOLDER));
        await files.overwriteFile(files.pathJoin(addonsDir, CLASSIC_TRACKING_FOLDER, `${id}.json`), JSON.stringify(nextRecord(record, file, target, deps.now()), null, 2));
      });
    } finally {
      try {
        if (await files.fileExists(zipPath)) await files.deleteFile(zipPath);
      } catch (error) {
        console.error('[SilentUpdates] Classic temp zip cleanup failed:', error);
      }
    }
    if (downloads) downloads.completeDownload(entryId, { name: title, image, serverName, type: 'addon' });
  } catch (error) {
    downloads?.updateDownload(entryId, { status: 'error', step: (error as { message?: string } | null)?.message ?? String(error) });
    setTimeout(() => downloads?.removeDownload(entryId), FAILED_ENTRY_REMOVE_MS);
    throw error;
  }
}
