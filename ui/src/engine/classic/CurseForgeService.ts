// The page's access to CurseForge: the five native commands plus file collection, sorting options
// and the candidate download URLs of a file.
import type { commands } from '../../bridge/commands';
import { conformDetailsAnswer, conformFiles, conformSearchAnswer } from './records';
import type { CurseForgeFile, CurseForgeMod } from './types';
import { isRecord } from '../records/conform';

export type CurseForgeCommands = Pick<
  typeof commands,
  'curseforge_search' | 'curseforge_categories' | 'curseforge_addon_files' | 'curseforge_addon_details' | 'curseforge_download_url'
>;

export const CDN_HOSTS = ['https://edge.forgecdn.net', 'https://mediafiles.forgecdn.net', 'https://media.forgecdn.net'] as const;

export const SORTING_OPTIONS = [
  { value: 1, label: 'Featured' },
  { value: 2, label: 'Most Popular', key: 'addons.mostPopular' },
  { value: 6, label: 'Most Downloaded' },
  { value: 3, label: 'Recently Updated', key: 'addons.recentlyUpdated' },
  { value: 4, label: 'Name', key: 'addons.table.name' },
  { value: 5, label: 'Author', key: 'addons.author' },
] as const;

const record = (value: unknown): Record<string, unknown> | null => (isRecord(value) ? value : null);
const text = (value: unknown): string => (typeof value === 'string' ? value : '');

function normalizeFile(raw: Record<string, unknown>): CurseForgeFile | null {
  const id = Number(raw.id);
  const fileName = text(raw.fileName) || text(raw.filename) || text(raw.displayName);
  if (!Number.isFinite(id) || id <= 0 || !fileName) return null;
  const gameVersions = Array.isArray(raw.gameVersions)
    ? raw.gameVersions.map(String)
    : typeof raw.gameVersion === 'string' && raw.gameVersion
      ? [raw.gameVersion]
      : [];
  return {
    ...raw,
    id,
    fileName,
    displayName: text(raw.displayName) || fileName,
    gameVersions,
    releaseType: raw.releaseType as number | undefined,
    downloadUrl: text(raw.downloadUrl) || null,
    modules: Array.isArray(raw.modules) ? raw.modules : [],
  };
}

// The folder part of a CDN path: file id 4567890 → "4567/890".
export function buildForgeCdnUrls(fileId: unknown, fileName: unknown): string[] {
  const id = Number(fileId);
  const name = text(fileName);
  if (!Number.isFinite(id) || id <= 0 || !Number.isInteger(id) || !name) return [];
  const folder = `${Math.floor(id / 1000)}/${String(id % 1000).padStart(3, '0')}`;
  const encoded = encodeURIComponent(name).replace(/%2F/gi, '/');
  return [
    ...CDN_HOSTS.map((host) => `${host}/files/${folder}/${name}`),
    ...CDN_HOSTS.slice(0, 2).map((host) => `${host}/files/${folder}/${encoded}`),
  ];
}

export class CurseForgeService {
  constructor(private readonly cmd: CurseForgeCommands) {}

  async searchAddons(params: Record<string, unknown>): Promise<unknown> {
    return conformSearchAnswer(await this.cmd.curseforge_search(params));
  }

  async getAddonDetails(id: unknown): Promise<unknown> {
    return conformDetailsAnswer(await this.cmd.curseforge_addon_details(Number(id)));
  }

  normalizeAddon(data: unknown, id?: unknown): CurseForgeMod {
    let source = record(data) ?? {};
    const inner = record(source.data);
    if (inner && !('id' in source)) source = inner;
    const ownId = Number(source.id);
    const numericId = Number.isFinite(ownId) && source.id !== undefined && source.id !== null ? ownId : Number(id);
    const name = text(source.name) || text(source.title) || `Addon ${numericId}`;
    return { ...source, id: numericId, name } as CurseForgeMod;
  }

  collectAddonFiles(mod: unknown): CurseForgeFile[] {
    const m = record(mod) ?? {};
    const raw: Record<string, unknown>[] = [];
    for (const f of Array.isArray(m.latestFiles) ? m.latestFiles : []) if (record(f)) raw.push(f as Record<string, unknown>);
    for (const item of Array.isArray(m.latestFilesIndexes) ? m.latestFilesIndexes : []) {
      const i = record(item);
      if (!i) continue;
      raw.push({
        id: i.fileId,
        fileName: i.filename,
        displayName: i.filename,
        releaseType: i.releaseType,
        ...(typeof i.gameVersion === 'string' && i.gameVersion ? { gameVersions: [i.gameVersion] } : {}),
      });
    }
    const seen = new Set<number>();
    const out: CurseForgeFile[] = [];
    for (const r of raw) {
      const file = normalizeFile(r);
      if (!file || seen.has(file.id)) continue;
      seen.add(file.id);
      out.push(file);
    }
    return out;
  }

  async getAddonFiles(addonId: unknown, typeId?: number | null, gameVersion?: string | null): Promise<Record<string, unknown>[]> {
    const answer = await this.cmd.curseforge_addon_files(Number(addonId), typeId === undefined || typeId === null ? null : Number(typeId), gameVersion ?? null);
    const list = Array.isArray(answer) ? answer : Array.isArray(record(answer)?.data) ? (record(answer)!.data as unknown[]) : [];
    return conformFiles(list.filter((f): f is Record<string, unknown> => record(f) !== null));
  }

  getCategories(): Promise<unknown> {
    return this.cmd.curseforge_categories();
  }

  // `key` names the label's text in the string tables, where it has one.
  getSortingOptions(): Array<{ value: number; label: string; key?: string }> {
    return SORTING_OPTIONS.map((o) => ({ ...o }));
  }

  getDownloadUrl(modId: unknown, fileId: unknown): Promise<unknown> {
    return this.cmd.curseforge_download_url(Number(modId), Number(fileId));
  }

  buildForgeCdnUrls(fileId: unknown, fileName: unknown): string[] {
    return buildForgeCdnUrls(fileId, fileName);
  }

  // The file's own URL, then the API's, then the CDN paths; trimmed, without blanks or repeats.
  async resolveDownloadUrls(addonId: unknown, file: Partial<CurseForgeFile>): Promise<string[]> {
    const urls: string[] = [];
    const take = (value: unknown) => {
      const url = text(value).trim();
      if (url && !urls.includes(url)) urls.push(url);
    };
    take(file.downloadUrl);
    try {
      const answer = await this.getDownloadUrl(addonId, file.id);
      take(typeof answer === 'string' ? answer : record(answer)?.data);
    } catch (error) {
      console.warn('[CurseForge] download-url API unavailable, using CDN fallback:', error);
    }
    for (const url of buildForgeCdnUrls(file.id, file.fileName)) take(url);
    return urls;
  }
}

// Files of a mod as they are normalised when merged with a files answer.
export function normalizeFiles(list: readonly unknown[]): CurseForgeFile[] {
  const out: CurseForgeFile[] = [];
  for (const item of list) {
    const r = record(item);
    const f = r ? normalizeFile(r) : null;
    if (f) out.push(f);
  }
  return out;
}
