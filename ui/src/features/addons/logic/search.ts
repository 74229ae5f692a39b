// The remote search of Browse: up to three spellings of the text, each asked once, answers merged.
import { isCancellation } from '../../../engine/catalog/AddonCatalogClient';
import { matchesAddonSearch } from '../../../engine/catalog/AddonSearchMatch';
import type { CatalogAddon } from '../../../engine/catalog/types';

export const SEARCH_DEBOUNCE_MS = 500;
export const SEARCH_MIN_LENGTH = 2;
export const SEARCH_SPINNER_DELAY_MS = 300;
export const SEARCH_TIMEOUT_MS = 10_000;

export function searchTerms(text: string): string[] {
  const plain = text.replace(/[^a-zA-Z0-9\s]/g, '');
  const folded = text
    .toLowerCase()
    .replace(/[^a-z0-9\s]/g, '')
    .replace(/\s+/g, ' ')
    .trim();
  const out: string[] = [];
  for (const term of [text, plain, folded]) if (term && !out.includes(term)) out.push(term);
  return out;
}

export interface RemoteSearchArgs {
  text: string;
  expansion: string;
  categoryIds: ReadonlyArray<string | number>;
  fullCatalog: readonly CatalogAddon[];
  ask: (params: Record<string, unknown>, signal?: AbortSignal) => Promise<unknown>;
  // Aborting stops the remaining terms and rejects with the cancellation.
  signal?: AbortSignal;
}

export async function remoteSearch(a: RemoteSearchArgs): Promise<CatalogAddon[]> {
  const merged: CatalogAddon[] = [];
  const seen = new Set<number>();
  for (const term of searchTerms(a.text)) {
    const params: Record<string, unknown> = { search: term, per_page: 30, page: 1, post_type: `addon-${a.expansion}` };
    if (a.categoryIds.length > 0) params['categories'] = a.categoryIds.join(',');
    if (a.signal?.aborted) throw new DOMException('Search aborted', 'AbortError');
    try {
      const answer = await a.ask(params, a.signal);
      for (const addon of Array.isArray(answer) ? (answer as CatalogAddon[]) : []) {
        if (!addon || seen.has(addon.id)) continue;
        seen.add(addon.id);
        merged.push(addon);
      }
    } catch (error) {
      if (isCancellation(error) || a.signal?.aborted) throw error;
      console.warn('[Kestrova] Search term failed:', term, error);
    }
  }
  const result = merged.filter((addon) => matchesAddonSearch(addon, a.text));
  const taken = new Set(result.map((x) => x.id));
  for (const addon of a.fullCatalog) if (!taken.has(addon.id) && matchesAddonSearch(addon, a.text)) result.push(addon);
  return result;
}
