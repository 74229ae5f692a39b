// The classic tracking records: one JSON file per installed CurseForge addon in
// AddOns/.kestrova-classic, written whole and read back to verify; and the folders an install made.
import type { NativeBridgeMembers } from '../../bridge/facade';
import { pathJoin, pathNormalize, pathResolve } from '../../bridge/paths';
import { resolveAddonsFolder } from '../addonsFolder';
import { isValidFolderName } from '../folderName';
import { CURSEFORGE_WEB, DEFAULT_IMAGE, type ClassicTrackingRecord, type InstalledClassicAddon, type InstalledClassicMap } from './types';
import { conformClassicTrackingRecord } from './records';

export const CLASSIC_TRACKING_FOLDER = '.kestrova-classic';
export const STALE_GRACE_MS = 20_000;

export type ClassicFiles = Pick<
  NativeBridgeMembers,
  'createHiddenFolder' | 'overwriteFile' | 'fileExists' | 'readFile' | 'readDir' | 'readDirAndFiles' | 'deleteFile' | 'resolveAddonsDir'
>;

export function trackingFolder(addonsDir: string): string {
  return pathJoin(addonsDir, CLASSIC_TRACKING_FOLDER);
}

// Record ids become file names, so only positive whole numbers are accepted.
export function isValidAddonId(id: unknown): boolean {
  const n = Number(id);
  return Number.isSafeInteger(n) && n > 0;
}

export function trackingFilePathFor(addonsDir: string, id: unknown): string {
  if (!isValidAddonId(id)) throw new Error('Invalid addon id for tracking file');
  return pathJoin(trackingFolder(addonsDir), `${Number(id)}.json`);
}

export async function writeClassicTrackingFile(files: Pick<ClassicFiles, 'createHiddenFolder' | 'overwriteFile' | 'fileExists' | 'readFile'>, addonsDir: string, id: unknown, data: Partial<ClassicTrackingRecord>): Promise<string> {
  const path = trackingFilePathFor(addonsDir, id);
  await files.createHiddenFolder(trackingFolder(addonsDir));
  await files.overwriteFile(path, JSON.stringify({ ...data, id: Number(id) }, null, 2));
  if (!(await files.fileExists(path))) throw new Error('Failed to write classic addon tracking file');
  let back: unknown;
  try {
    back = JSON.parse(await files.readFile(path));
  } catch {
    back = null;
  }
  if (Number((back as { id?: unknown } | null)?.id) !== Number(id)) throw new Error('Classic addon tracking file could not be verified');
  return path;
}

// The record as it is on disk now; null when there is none. A file that cannot be read or parsed fails.
export async function readTrackingRecord(files: Pick<ClassicFiles, 'fileExists' | 'readFile'>, addonsDir: string, id: unknown): Promise<ClassicTrackingRecord | null> {
  const path = trackingFilePathFor(addonsDir, id);
  if (!(await files.fileExists(path))) return null;
  return conformClassicTrackingRecord(JSON.parse(await files.readFile(path)));
}

// Module lists come as names, as objects with name/folderName, or as an object keyed by name.
export function classicModuleNames(modules: unknown): string[] {
  let names: unknown[] = [];
  if (Array.isArray(modules)) {
    names = modules.map((m) => {
      if (typeof m === 'string') return m;
      if (m && typeof m === 'object') return (m as { name?: unknown }).name ?? (m as { folderName?: unknown }).folderName;
      return undefined;
    });
  } else if (modules && typeof modules === 'object') names = Object.keys(modules);
  return names.filter((n): n is string => typeof n === 'string' && n.trim() !== '');
}

export async function listVisibleEntries(files: Pick<ClassicFiles, 'readDir'>, folder: string): Promise<string[]> {
  const names = await files.readDir(folder);
  return names.filter((n) => typeof n === 'string' && n !== '' && !n.startsWith('.'));
}

export function gameFolderFromPath(path: string | null | undefined): string | null {
  if (!path) return null;
  const p = pathNormalize(pathResolve(path));
  if (/\.exe$/i.test(p)) {
    const cut = Math.max(p.lastIndexOf('/'), p.lastIndexOf('\\'));
    return cut < 0 ? null : p.slice(0, cut) || p.slice(0, cut + 1);
  }
  return p.replace(/[/\\]+$/, '') || p;
}

const reduce = (text: unknown) => String(text ?? '').toLowerCase().replace(/[^a-z0-9]/g, '');

export interface PickFoldersArgs {
  extractedFolders: readonly string[];
  moduleFolders: readonly string[];
  existingFolders: readonly string[];
  addonName?: string | null;
  addonSlug?: string | null;
}

export function pickClassicAddonFolders(a: PickFoldersArgs): string[] {
  const unique = (list: readonly string[]) => [...new Set(list.filter(isValidFolderName))];
  if (a.extractedFolders.length > 0) return unique(a.extractedFolders);
  const existing = new Set(a.existingFolders);
  const fromModules = unique(a.moduleFolders.filter((m) => existing.has(m)));
  if (fromModules.length > 0) return fromModules;
  const keys = [reduce(a.addonName), reduce(a.addonSlug)].filter(Boolean);
  if (keys.length === 0) return [];
  return unique(
    a.existingFolders.filter((folder) => {
      const r = reduce(folder);
      const lower = folder.toLowerCase();
      return keys.some((k) => r === k || lower.startsWith(`${k}_`));
    }),
  );
}

function installedEntry(record: ClassicTrackingRecord, fileName: string, modules: string[], missing: string[]): InstalledClassicAddon {
  const api = record.apiData;
  const title = api?.name || record.title || record.name || 'Unknown Addon';
  const author = api?.authors?.[0]?.name || record.author || 'Unknown';
  const storedFilename = record.filename || record.fileName || '';
  const version = record.version || '1.0.0';
  const website = typeof record.links?.websiteUrl === 'string' && record.links.websiteUrl ? record.links.websiteUrl : api?.slug ? `${CURSEFORGE_WEB}/wow/addons/${api.slug}` : '';
  const disableUpdates = record.disableUpdates === true;
  return {
    id: record.id,
    title,
    name: title,
    author,
    authors: Array.isArray(api?.authors) && api.authors.length > 0 ? api.authors : [{ name: author }],
    featured_image: record.featured_image || api?.logo?.thumbnailUrl || api?.logo?.url || DEFAULT_IMAGE,
    localVersion: version,
    storedFilename,
    corrupted: modules.length === 0 || missing.length > 0,
    missingFolders: missing,
    ...(website ? { links: { websiteUrl: website } } : {}),
    custom_fields: { version, file: storedFilename, folder_list: modules.map((m) => [m, '1'] as [string, string]) },
    disableUpdates,
    classicTracking: { trackingFile: fileName, modules, originalData: record, apiData: api, disableUpdates },
  };
}

export interface CheckOptions {
  skipIds?: Iterable<string | number>;
  now?: () => number;
  // The global extraction chain. A stale record is deleted only in it, after a second look: an
  // install or update in flight may have moved the folders aside and may put them back. A reader
  // without the chain never deletes.
  runExclusive?: <T>(task: () => Promise<T>) => Promise<T>;
}

type RecordReading = { kind: 'entry'; key: string; entry: InstalledClassicAddon } | { kind: 'stale' } | { kind: 'none' };

// One record file as the reader sees it now: an installed entry, a stale record, or nothing to show.
async function readRecord(files: ClassicFiles, addonsDir: string, path: string, name: string, skip: Set<string>, now: () => number): Promise<RecordReading> {
  const record = conformClassicTrackingRecord(JSON.parse(await files.readFile(path)));
  if (!record || typeof record !== 'object' || record.manuallyDetected) return { kind: 'none' };
  if (skip.has(String(record.id))) return { kind: 'none' };
  let modules = classicModuleNames(record.modules);
  if (modules.length === 0) {
    const fallback = record.name || record.title;
    if (fallback) modules = [fallback];
  }
  // A name that could step out of AddOns counts as missing; it is never joined.
  const missing: string[] = [];
  for (const m of modules) if (!isValidFolderName(m) || !(await files.fileExists(pathJoin(addonsDir, m)))) missing.push(m);
  if (modules.length > 0 && missing.length === modules.length) {
    const installedAt = Date.parse(String(record.installDate ?? ''));
    const young = Number.isFinite(installedAt) && now() - installedAt < STALE_GRACE_MS;
    return young ? { kind: 'none' } : { kind: 'stale' };
  }
  const key = record.id !== undefined && record.id !== null && String(record.id) !== '' ? String(record.id) : modules[0];
  return key ? { kind: 'entry', key, entry: installedEntry(record, name, modules, missing) } : { kind: 'none' };
}

export async function checkInstalledClassicAddons(files: ClassicFiles, gamePath: string, options: CheckOptions = {}): Promise<InstalledClassicMap> {
  const out: InstalledClassicMap = {};
  const now = options.now ?? Date.now;
  const skip = new Set([...(options.skipIds ?? [])].map(String));
  try {
    const addonsDir = await resolveAddonsFolder(files, gamePath);
    const folder = trackingFolder(addonsDir);
    if (!(await files.fileExists(folder))) return out;
    const { files: names } = await files.readDirAndFiles(folder);
    const stale: string[] = [];
    for (const name of names.filter((n) => n.toLowerCase().endsWith('.json'))) {
      try {
        const reading = await readRecord(files, addonsDir, pathJoin(folder, name), name, skip, now);
        if (reading.kind === 'entry') out[reading.key] = reading.entry;
        else if (reading.kind === 'stale') stale.push(name);
      } catch (error) {
        console.error('Error processing tracking file:', name, error);
      }
    }
    if (stale.length > 0 && options.runExclusive) {
      await options.runExclusive(async () => {
        for (const name of stale) {
          const path = pathJoin(folder, name);
          try {
            // Whatever ran before this turn may have put the folders back or rewritten the record.
            const again = await readRecord(files, addonsDir, path, name, skip, now);
            if (again.kind === 'entry') out[again.key] = again.entry;
            if (again.kind !== 'stale') continue;
          } catch {
            continue;
          }
          try {
            await files.deleteFile(path);
          } catch (error) {
            console.warn('Failed to remove stale classic tracking file:', error);
          }
        }
      });
    }
  } catch (error) {
    console.error('Error checking installed classic addons:', error);
    return {};
  }
  return out;
}
