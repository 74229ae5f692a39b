// One Browse load: a request per selected category (or one without), merged into one list.
import type { CurseForgeMod } from './types';

export const BROWSE_PAGE_SIZE = 20;

export interface BrowseQuery {
  expansion: string;
  page: number;
  text: string;
  categoryIds: readonly number[];
  sortField: number;
}

export interface BrowseResult {
  addons: CurseForgeMod[];
  totalCount: number;
  totalPages: number;
  answered: boolean;
}

type Search = (params: Record<string, unknown>) => Promise<unknown>;

export async function searchClassicAddons(search: Search, q: BrowseQuery): Promise<BrowseResult> {
  const categories: Array<number | null> = q.categoryIds.length > 0 ? [...q.categoryIds] : [null];
  const answers = await Promise.all(
    categories.map((categoryId) =>
      search({
        gameVersion: q.expansion,
        searchFilter: q.text,
        categoryId,
        sortField: q.sortField,
        sortOrder: 'desc',
        index: (q.page - 1) * BROWSE_PAGE_SIZE,
        pageSize: BROWSE_PAGE_SIZE,
      }),
    ),
  );
  let total = 0;
  let answered = false;
  const seen = new Set<number>();
  const addons: CurseForgeMod[] = [];
  for (const answer of answers) {
    if (!answer || typeof answer !== 'object') continue;
    answered = true;
    const a = answer as { addons?: unknown; pagination?: { totalCount?: unknown } };
    total = Math.max(total, Number(a.pagination?.totalCount) || 0);
    for (const mod of Array.isArray(a.addons) ? a.addons : []) {
      const id = Number((mod as { id?: unknown })?.id);
      if (!Number.isFinite(id) || seen.has(id)) continue;
      seen.add(id);
      addons.push(mod as CurseForgeMod);
    }
  }
  if (!answered) return { addons: [], totalCount: 0, totalPages: 1, answered };
  return { addons, totalCount: total, totalPages: Math.max(1, Math.ceil(total / BROWSE_PAGE_SIZE)), answered };
}
