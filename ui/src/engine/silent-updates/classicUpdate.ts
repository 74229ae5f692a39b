// Reading the classic tracking records of a game folder and moving one addon to a newer
// CurseForge file, silently.
import type { DownloadsController } from '../downloads/DownloadsStore';
import type { ClassicRecord, CurseForgeFile } from './classicUpdateCheck';
import { SILENT_PREFIX } from './SilentUpdatePass';
import type { PassContext, SilentServer } from './types';

export const CLASSIC_FOLDER = '.kestrova-classic';
const DEFAULT_IMAGE = 'public/default-image.jpg';
const FAILED_ENTRY_REMOVE_MS = 3_000;

export interface ClassicFiles {
  resolveAddonsFolder(gamePath: string): Promise<string>;
  pathJoin(...parts: string[]): string;
  readDirAndFiles(path: string): Promise<{ files: string[]; directories: string[] }>;
  readFile(path: string): Promise<string>;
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
}

export async function readClassicRecords(files: ClassicFiles, gameDir: string): Promise<ClassicRecord[]> {
  const folder = files.pathJoin(await files.resolveAddonsFolder(gameDir), CLASSIC_FOLDER);
  const listing = await files.readDirAndFiles(folder);
  const out: ClassicRecord[] = [];
  for (const name of listing.files.filter((f) => f.toLowerCase().endsWith('.json'))) {
    try {
      const record = JSON.parse(await files.readFile(files.pathJoin(folder, name))) as ClassicRecord;
      if (record && typeof record === 'object' && record.manuallyDetected !== true) out.push(record);
    } catch (error) {
      console.error('Error processing tracking file:', error);
    }
  }
  return out;
}

const text = (v: unknown) => (typeof v === 'string' && v ? v : undefined);

function imageOf(record: ClassicRecord): string {
  const logo = (record.apiData as { logo?: { thumbnailUrl?: unknown; url?: unknown } } | undefined)?.logo;
  return text(record.featured_image) ?? text(logo?.thumbnailUrl) ?? text(logo?.url) ?? DEFAULT_IMAGE;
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
  const serverName = server.s_name || 'Classic';
  if (!file.downloadUrl) throw new Error('Download URL not available');
  const entryId = `${SILENT_PREFIX}classic-${id}-${deps.now()}`;
  downloads?.addDownload(entryId, {
    type: 'addon',
    name: title,
    image,
    serverName,
    status: 'downloading',
    progress: 0,
    step: 'Downloading addon file...',
    downloadedBytes: 0,
    totalBytes: 0,
    startTime: deps.now(),
  });
  await deps.yieldToPage();
  try {
    const response = await deps.fetchArchive(file.downloadUrl);
    if (!response.ok) throw new Error(`Failed to download addon: ${response.statusText}`);
    const base64 = await response.base64();
    downloads?.updateDownload(entryId, { status: 'installing', progress: 50, step: 'Extracting addon...' });

    const addonsDir = await files.resolveAddonsFolder(serverPath);
    await files.createFolder(addonsDir);
    const zipPath = files.pathJoin(files.userDataPath(), `temp_silent_classic_${id}_${deps.now()}.zip`);
    try {
      await files.writeBase64(zipPath, base64);
      // Extracted over the installed folders; a failure leaves the addon where it was.
      await files.extractZip(zipPath, addonsDir);
    } finally {
      try {
        if (await files.fileExists(zipPath)) await files.deleteFile(zipPath);
      } catch (error) {
        console.error('[SilentUpdates] Classic temp zip cleanup failed:', error);
      }
    }

    const now = new Date(deps.now()).toISOString();
    const list = (v: unknown, fallback: unknown) => (Array.isArray(v) ? v : Array.isArray(fallback) ? fallback : []);
    const next = {
      ...record,
      id,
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
    const folder = files.pathJoin(addonsDir, CLASSIC_FOLDER);
    await files.createHiddenFolder(folder);
    await files.overwriteFile(files.pathJoin(folder, `${id}.json`), JSON.stringify(next, null, 2));
    if (downloads) downloads.completeDownload(entryId, { name: title, image, serverName, type: 'addon' });
  } catch (error) {
    downloads?.updateDownload(entryId, { status: 'error', step: (error as { message?: string } | null)?.message ?? String(error) });
    setTimeout(() => downloads?.removeDownload(entryId), FAILED_ENTRY_REMOVE_MS);
    throw error;
  }
}
