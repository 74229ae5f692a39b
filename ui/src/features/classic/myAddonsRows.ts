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
    .filter(([, a]) => search.length < INSTALLED_SEARCH_MIN || matchesAddonSearch(a, search))
    .filter(([, a]) => {
      if (f.folderId === 'all') return true;
      const ids = f.folderIdsOf(String(a.id));
      return f.folderId === 'ungrouped' ? ids.length === 0 : ids.includes(f.folderId);
    })
    .sort(([ka, a], [kb, b]) => Number(f.updates.has(kb)) - Number(f.updates.has(ka)) || a.title.toLowerCase().localeCompare(b.title.toLowerCase()));
}

// The version of a row without the addon's name: CurseForge display names often read "Name 1.2.0".
export function shownVersion(addon: Pick<InstalledClassicAddon, 'localVersion' | 'title' | 'name'>): string {
  const text = String(addon.localVersion ?? '').trim();
  const token = /(?:^|[\s_-])(v?\d+(?:\.\d+)+[\w.+-]*)/i.exec(text);
  if (token) return token[1]!;
  for (const name of [addon.title, addon.name]) {
    const n = String(name ?? '').trim();
    if (n && text.toLowerCase().startsWith(n.toLowerCase())) {
      const rest = text.slice(n.length).replace(/^[\s_:-]+/, '');
      if (rest) return rest;
    }
  }
  return text;
}
