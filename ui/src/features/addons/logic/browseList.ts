// Browse's list in memory: the local filters, pages of 30, and the order the list is shown in.
import type { CatalogAddon } from '../../../engine/catalog/types';
import { addonSearchText, searchTextMatcher } from '../../../engine/catalog/AddonSearchMatch';
import { isTitleSort, sortAddons } from './sorting';
import { categoryLabels } from './text';
import { needsUpdate, type UpdateFacts } from './updateState';

export const BROWSE_PAGE_SIZE = 30;

export interface BrowseFilter {
  search: string;
  categoryLabels: readonly string[];
  // Ids linked to the chosen game server, or null without a server filter.
  serverLinkedIds: ReadonlySet<number> | null;
  sorting: string;
  hideInstalled: boolean;
  installedIds: ReadonlySet<number>;
}

export function isLocalMode(f: { categoryCount: number; hasServer: boolean; sorting: string; hideInstalled: boolean; fullLoaded: boolean }): boolean {
  return f.categoryCount > 0 || f.hasServer || isTitleSort(f.sorting) || (f.hideInstalled && f.fullLoaded);
}

export function matchesCategories(addon: CatalogAddon, labels: readonly string[]): boolean {
  if (labels.length === 0) return true;
  const own = categoryLabels(addon);
  return labels.some((l) => own.includes(l));
}

// Each catalogue addon's normalised search text, kept while the record lives: the catalogue's
// records are never changed in place, and every keystroke would otherwise normalise them all again.
const searchTexts = new WeakMap<CatalogAddon, string>();
function searchTextOf(addon: CatalogAddon): string {
  let text = searchTexts.get(addon);
  if (text === undefined) {
    text = addonSearchText(addon);
    searchTexts.set(addon, text);
  }
  return text;
}

export function localList(full: readonly CatalogAddon[], f: BrowseFilter): CatalogAddon[] {
  const matcher = f.search ? searchTextMatcher(f.search) : null;
  let list = full.filter((a) => (!matcher || matcher(searchTextOf(a))) && matchesCategories(a, f.categoryLabels));
  if (f.serverLinkedIds) {
    const linked = f.serverLinkedIds;
    list = [...sortAddons(list.filter((a) => linked.has(a.id)), f.sorting), ...sortAddons(list.filter((a) => !linked.has(a.id)), f.sorting)];
  } else list = sortAddons(list, f.sorting);
  if (f.hideInstalled) list = list.filter((a) => !f.installedIds.has(a.id));
  return list;
}

export function pageSlice<T>(list: readonly T[], page: number, size = BROWSE_PAGE_SIZE): { data: T[]; page: number; totalPages: number } {
  const totalPages = Math.max(1, Math.ceil(list.length / size));
  const p = Math.min(Math.max(1, Math.floor(page) || 1), totalPages);
  return { data: list.slice((p - 1) * size, p * size), page: p, totalPages };
}

export function uniqueById<T extends CatalogAddon>(list: readonly T[]): T[] {
  const seen = new Set<number>();
  return list.filter((a) => (seen.has(a.id) ? false : (seen.add(a.id), true)));
}

// The list as shown: no duplicates, installed ones dropped on request; unless sorted by title, server
// addons first, then those the update test picks.
export function shownList(list: readonly CatalogAddon[], o: { hideInstalled: boolean; installedIds: ReadonlySet<number>; sorting: string }): CatalogAddon[] {
  let out = uniqueById(list);
  if (o.hideInstalled) out = out.filter((a) => !o.installedIds.has(a.id));
  if (isTitleSort(o.sorting)) return out;
  const rank = (a: CatalogAddon) => {
    if (a['isServerSpecific']) return 0;
    // needsUpdate counts a missing local version as "0.0.0".
    return needsUpdate(a as UpdateFacts) ? 1 : 2;
  };
  return out.map((a, i) => [rank(a), i, a] as const).sort((x, y) => x[0] - y[0] || x[1] - y[1]).map(([, , a]) => a);
}

export function browseQueryKey(k: { expansion: string; sorting: string; categoryIds: ReadonlyArray<string | number>; serverId: string; hideInstalled: boolean; paginationMode: string }): string {
  return [k.expansion, k.sorting, k.categoryIds.join(','), k.serverId, '', k.hideInstalled ? '1' : '0', k.paginationMode].join('|');
}

// Up to six page buttons around the current page.
export function pageButtons(page: number, totalPages: number): number[] {
  const start = Math.max(page - 2, 1);
  const end = Math.min(start + 5, totalPages);
  const out: number[] = [];
  for (let p = start; p <= end; p++) out.push(p);
  return out;
}
