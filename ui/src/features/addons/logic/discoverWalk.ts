// Discover's sections: pages of 20 are read until 20 addons that are not installed are found.
import type { CatalogAddon, CatalogPage } from '../../../engine/catalog/types';

export const DISCOVER_TARGET = 20;
export const DISCOVER_PAGE_SIZE = 20;
export const DISCOVER_MAX_PAGES = 5;

export const DISCOVER_SECTIONS = [
  { id: 'latest', sorting: 'recently_added', key: 'addons.latestAddons', title: 'Latest Addons' },
  { id: 'popular', sorting: 'installs', key: 'addons.popularAddons', title: 'Popular Addons' },
  { id: 'updated', sorting: 'recently_updated', key: 'addons.recentlyUpdatedAddons', title: 'Recently Updated Addons' },
] as const;

export interface SectionWalk {
  loaded: readonly CatalogAddon[];
  isInstalled: (id: number) => boolean;
  fetchPage: (page: number) => Promise<CatalogPage>;
}

export async function walkSection(w: SectionWalk): Promise<{ addons: CatalogAddon[]; short: boolean }> {
  const addons = [...w.loaded];
  const ids = new Set(addons.map((a) => a.id));
  const free = () => addons.filter((a) => !w.isInstalled(a.id)).length;
  for (let page = Math.floor(addons.length / DISCOVER_PAGE_SIZE) + 1; page <= DISCOVER_MAX_PAGES && free() < DISCOVER_TARGET; page++) {
    const answer = await w.fetchPage(page);
    const data = Array.isArray(answer.data) ? answer.data : [];
    for (const addon of data) if (addon && !ids.has(addon.id)) (ids.add(addon.id), addons.push(addon));
    if (page >= answer.totalPages || data.length < DISCOVER_PAGE_SIZE) break;
  }
  return { addons, short: free() < DISCOVER_TARGET };
}

export function sectionNeedsLoad(loaded: readonly CatalogAddon[], isInstalled: (id: number) => boolean, foundShort: boolean): boolean {
  return !foundShort && loaded.filter((a) => !isInstalled(a.id)).length < DISCOVER_TARGET;
}

export type DiscoverSectionState = { addons: CatalogAddon[]; short: boolean };
export type DiscoverSectionMap = Record<string, DiscoverSectionState>;

// Discover's sections per expansion, kept by the addons page that shows them: switching tabs
// reuses them, the next visit of the page loads them afresh (Latest and Recently Updated move).
export class DiscoverSections {
  private readonly byExpansion = new Map<string, DiscoverSectionMap>();

  get(expansion: string): DiscoverSectionMap {
    return this.byExpansion.get(expansion) ?? {};
  }

  // Loads, in parallel, the sections still short of addons that are not installed and not found
  // short before; `onChange` gets the expansion's sections after each one arrives.
  async fill(
    expansion: string,
    isInstalled: (id: number) => boolean,
    fetchPage: (sorting: string, page: number) => Promise<CatalogPage>,
    onChange: (sections: DiscoverSectionMap) => void,
  ): Promise<void> {
    const current = this.get(expansion);
    await Promise.all(
      DISCOVER_SECTIONS.map(async (s) => {
        const have = current[s.id] ?? { addons: [], short: false };
        if (!sectionNeedsLoad(have.addons, isInstalled, have.short)) return;
        try {
          const walked = await walkSection({ loaded: have.addons, isInstalled, fetchPage: (page) => fetchPage(s.sorting, page) });
          const next = { ...this.get(expansion), [s.id]: walked };
          this.byExpansion.set(expansion, next);
          onChange(next);
        } catch (error) {
          console.error('[Kestrova] Discover section failed:', s.id, error);
        }
      }),
    );
  }
}
