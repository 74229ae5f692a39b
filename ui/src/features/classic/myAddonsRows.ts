// The rows of the classic My Addons tab: search (from 3 characters) and folder filter, addons with
// an update first, then by title.
import { matchesAddonSearch } from '../../engine/catalog/AddonSearchMatch';
import type { InstalledClassicAddon, InstalledClassicMap } from '../../engine/classic';

export const INSTALLED_SEARCH_MIN = 3;

export interface RowFilter {
  search: string;
  folderId: string;
  folderIdsOf: (uniqueId: string) => string[];
  updates: ReadonlySet<string>;
}

export type ClassicRow = [key: string, addon: InstalledClassicAddon];

export function classicRows(installed: InstalledClassicMap, f: RowFilter): ClassicRow[] {
  const search = f.search.trim();
  return Object.entries(installed)
    .filter(([, a]) => search.length < INSTALLED_SEARCH_MIN || matchesAddonSearch(a as never, search))
    .filter(([, a]) => {
      if (f.folderId === 'all') return true;
      const ids = f.folderIdsOf(String(a.id));
      return f.folderId === 'ungrouped' ? ids.length === 0 : ids.includes(f.folderId);
    })
    .sort(([ka, a], [kb, b]) => Number(f.updates.has(kb)) - Number(f.updates.has(ka)) || a.title.toLowerCase().localeCompare(b.title.toLowerCase()));
}
