// CurseForge answers and classic tracking records, checked where they enter the page.
import { asText, conform, isRecord, listOf, objectOf, type Shape } from '../records/conform';
import type { ClassicTrackingRecord, CurseForgeMod } from './types';

const LOGO: Shape = { url: 'text', thumbnailUrl: 'text' };
const named = (value: unknown) => {
  if (!isRecord(value)) return undefined;
  return typeof value.name === 'string' || value.name === undefined ? value : { ...value, name: asText(value.name) ?? '' };
};
const textList = listOf(asText);

const FILE: Shape = {
  id: 'number',
  fileName: 'text',
  filename: 'text',
  displayName: 'text',
  fileDate: 'text',
  downloadUrl: 'text',
  gameVersion: 'text',
  gameVersions: textList,
  releaseType: 'number',
  fileLength: 'number',
  downloadCount: 'number',
  modules: 'list',
  dependencies: 'list',
};

const MOD: Shape = {
  id: 'number',
  name: 'text',
  title: 'text',
  slug: 'text',
  summary: 'text',
  author: 'text',
  featured_image: 'text',
  logo: objectOf(LOGO),
  authors: listOf(named),
  categories: listOf(named),
  links: objectOf({ websiteUrl: 'text' }),
  downloadCount: 'number',
  dateModified: 'text',
  latestFiles: listOf(objectOf(FILE)),
  latestFilesIndexes: listOf(objectOf({ fileId: 'number', filename: 'text', gameVersion: 'text', releaseType: 'number' })),
  screenshots: listOf(objectOf({ url: 'text', thumbnailUrl: 'text', title: 'text' })),
};

export function conformCurseForgeMod(raw: unknown): CurseForgeMod | null {
  return isRecord(raw) ? conform<CurseForgeMod>(raw, MOD) : null;
}

// A search answer ({addons, pagination}) with the mods that have an id, each conformed.
export function conformSearchAnswer(raw: unknown): unknown {
  if (!isRecord(raw)) return raw;
  const addons = Array.isArray(raw.addons)
    ? raw.addons.map(conformCurseForgeMod).filter((m): m is CurseForgeMod => m !== null && Number(m.id) > 0)
    : [];
  return { ...raw, addons, pagination: isRecord(raw.pagination) ? raw.pagination : {} };
}

// A details answer: the mod itself or {data: mod}.
export function conformDetailsAnswer(raw: unknown): unknown {
  if (!isRecord(raw)) return {};
  if (isRecord(raw.data) && !('id' in raw)) return { ...raw, data: conformCurseForgeMod(raw.data) };
  return conformCurseForgeMod(raw);
}

export function conformFiles(list: readonly Record<string, unknown>[]): Record<string, unknown>[] {
  return list.map((f) => conform<Record<string, unknown>>(f, FILE));
}

const TRACKING: Shape = {
  id: 'textOrNumber',
  name: 'text',
  title: 'text',
  author: 'text',
  featured_image: 'text',
  version: 'text',
  filename: 'text',
  fileName: 'text',
  fileId: 'number',
  installDate: 'text',
  expansion: 'text',
  fileLength: 'number',
  releaseType: 'number',
  gameVersions: textList,
  dependencies: 'list',
  lastUpdateCheck: 'text',
  disableUpdates: 'bool',
  links: objectOf({ websiteUrl: 'text' }),
  apiData: objectOf({ name: 'text', logo: objectOf(LOGO), authors: listOf(named), slug: 'text', summary: 'text' }),
};

export function conformClassicTrackingRecord(raw: unknown): ClassicTrackingRecord | null {
  return isRecord(raw) ? conform<ClassicTrackingRecord>(raw, TRACKING) : null;
}
