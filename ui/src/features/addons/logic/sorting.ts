// The five sort orders of Browse, applied to catalogue addons in memory.
import type { CatalogAddon } from '../../../engine/catalog/types';
import { addonTitle } from './text';

export type BrowseSorting = 'installs' | 'recently_added' | 'recently_updated' | 'title_asc' | 'title_desc';

export const SORT_OPTIONS: ReadonlyArray<{ value: BrowseSorting; key: string; label: string }> = [
  { value: 'installs', key: 'addons.mostPopular', label: 'Most Popular' },
  { value: 'recently_added', key: 'addons.recentlyAdded', label: 'Recently Added' },
  { value: 'recently_updated', key: 'addons.recentlyUpdated', label: 'Recently Updated' },
  { value: 'title_asc', key: 'addons.sortAZ', label: 'A-Z' },
  { value: 'title_desc', key: 'addons.sortZA', label: 'Z-A' },
];

export const isTitleSort = (s: string) => s === 'title_asc' || s === 'title_desc' || s === 'title';

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
const startsWithLetter = (s: string) => /^\p{L}/u.test(s);

export function compareTitles(a: string, b: string): number {
  const la = startsWithLetter(a);
  const lb = startsWithLetter(b);
  if (la !== lb) return la ? 1 : -1;
  return collator.compare(a, b);
}

function time(value: unknown): number {
  if (typeof value !== 'string' && typeof value !== 'number') return 0;
  const t = new Date(value).getTime();
  return Number.isFinite(t) ? t : 0;
}

function count(value: unknown): number {
  const n = Number.parseInt(String(value ?? ''), 10);
  return Number.isFinite(n) ? n : 0;
}

const fields = (a: CatalogAddon) => (a.custom_fields ?? {}) as Record<string, unknown>;
const updatedAt = (a: CatalogAddon) => time(fields(a)['post_modified'] ?? a['modified']);
const addedAt = (a: CatalogAddon) => time(a['date'] ?? fields(a)['post_date']);

export function sortAddons<T extends CatalogAddon>(list: readonly T[], sorting: string): T[] {
  const out = [...list];
  if (isTitleSort(sorting)) {
    const titled = out.map((a) => [addonTitle(a), a] as const);
    titled.sort((x, y) => compareTitles(x[0], y[0]));
    if (sorting === 'title_desc') titled.reverse();
    return titled.map(([, a]) => a);
  }
  // Keys are read once per addon, not once per comparison.
  const key = sorting === 'recently_updated' ? updatedAt : sorting === 'recently_added' ? addedAt : (a: CatalogAddon) => count(fields(a)['installs']);
  return out
    .map((a) => [key(a), a] as const)
    .sort((x, y) => y[0] - x[0])
    .map(([, a]) => a);
}

// Order field and direction of a remote Browse page.
export function remoteOrder(sorting: string): { orderBy: string; order: 'asc' | 'desc' } {
  if (sorting === 'title_asc' || sorting === 'title') return { orderBy: 'title', order: 'asc' };
  if (sorting === 'title_desc') return { orderBy: 'title', order: 'desc' };
  return { orderBy: sorting || 'installs', order: 'desc' };
}
