// Catalogue relations the engine needs: variations, families and the installed entries of an id.
import { folderPairs, type CatalogAddon, type WithFolderList } from '../catalog/types';

export type InstalledMap = Record<string, CatalogAddon & { folder_list?: unknown }>;

// Ids out of a PHP-serialised array such as a:2:{i:0;s:2:"12";i:1;i:34;}; plain arrays pass.
export function parseSerializedPHPArray(value: unknown): unknown[] {
  if (Array.isArray(value)) return value;
  if (typeof value !== 'string' || !value.startsWith('a:')) return [];
  const out: unknown[] = [];
  const re = /i:\d+;(?:s:\d+:"([^"]*)"|i:(-?\d+))/g;
  for (let m = re.exec(value); m; m = re.exec(value)) out.push(m[1] ?? m[2]);
  return out;
}

export function variationIds(main: CatalogAddon, parse: (value: unknown) => unknown[]): number[] {
  return parse(main.custom_fields?.has_variations)
    .map((v) => Number.parseInt(String(v), 10))
    .filter((n) => Number.isInteger(n));
}

// Follows custom_fields.variation through the catalogue (a list, or a look-up by id) to the addon
// at its end.
export function familyRoot(id: number, allAddons: readonly CatalogAddon[] | ((id: number) => CatalogAddon | undefined)): number {
  const find = typeof allAddons === 'function' ? allAddons : (wanted: number) => allAddons.find((a) => a.id === wanted);
  const seen = new Set<number>();
  let current = id;
  while (!seen.has(current)) {
    seen.add(current);
    const addon = find(current);
    const next = Number.parseInt(String(addon?.custom_fields?.variation ?? ''), 10);
    if (!addon || !Number.isInteger(next) || next === 0) break;
    current = next;
  }
  return current;
}

// A catalogue id names an installed addon only when it is positive: every repository install has 0.
export function installedEntryOf(installed: InstalledMap, id: number): (CatalogAddon & Record<string, unknown>) | null {
  if (!(id > 0)) return null;
  return Object.values(installed ?? {}).find((entry) => Number(entry?.id) === id) ?? null;
}

export function folderNamesOf(entry: WithFolderList | null | undefined): string[] {
  return folderPairs(entry).map((p) => p.name);
}
