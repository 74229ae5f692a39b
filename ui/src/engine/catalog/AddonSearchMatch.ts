// Text normalisation and word matching of catalogue addons for the search boxes.
import type { CatalogAddon } from './types';

const ENTITIES: Record<string, string> = {
  '&amp;': '&',
  '&lt;': '<',
  '&gt;': '>',
  '&quot;': '"',
  '&#39;': "'",
  '&nbsp;': ' ',
};

export function normalizeSearchText(text: unknown): string {
  if (text === undefined || text === null || text === '') return '';
  return String(text)
    .toLowerCase()
    .replace(/<[^>]*>/g, ' ')
    .replace(/&amp;|&lt;|&gt;|&quot;|&#39;|&nbsp;/g, (e) => ENTITIES[e]!)
    .replace(/[^a-z0-9\s]/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
}

function textOf(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'object' && value !== null) {
    const rendered = (value as { rendered?: unknown }).rendered;
    if (typeof rendered === 'string') return rendered;
  }
  return '';
}

// What the search reads of an addon; catalogue addons, classic entries and client mods all fit it.
export type SearchableAddon = Pick<CatalogAddon, 'title' | 'name' | 'content' | 'author_name' | 'author' | 'categories' | 'addon_categories'> & {
  id?: unknown;
  custom_fields?: { summary?: unknown; creator?: unknown; [field: string]: unknown } | undefined;
};

function categoryNames(addon: SearchableAddon): string[] {
  const source = addon.categories ?? addon.addon_categories;
  const list = Array.isArray(source) ? source : typeof source === 'string' ? [source] : [];
  return list.map((c) => (typeof c === 'string' ? c : typeof c === 'object' && c !== null ? textOf((c as { name?: unknown }).name) : ''));
}

export function addonSearchText(addon: SearchableAddon | null | undefined): string {
  if (!addon) return '';
  const title = textOf(addon.title) || (typeof addon.name === 'string' ? addon.name : '');
  const fields = addon.custom_fields ?? {};
  const parts = [
    title,
    textOf(addon.content),
    textOf(fields.summary),
    textOf(fields.creator),
    textOf(addon.author_name) || textOf(addon.author),
    ...categoryNames(addon),
  ];
  return normalizeSearchText(parts.filter(Boolean).join(' '));
}

// The test of one query against normalised addon texts, prepared once for many addons; null when
// the query matches every addon.
export function searchTextMatcher(query: unknown): ((haystack: string) => boolean) | null {
  if (typeof query !== 'string' || query.trim() === '') return null;
  const normalized = normalizeSearchText(query);
  if (normalized === '') return null;
  const words = normalized.split(' ');
  const joined = normalized.replace(/ /g, '');
  return (haystack) => {
    if (haystack === '') return false;
    if (words.every((word) => haystack.includes(word))) return true;
    return haystack.replace(/ /g, '').includes(joined);
  };
}

export function matchesAddonSearch(addon: SearchableAddon | null | undefined, query: unknown): boolean {
  const matcher = searchTextMatcher(query);
  return matcher === null || matcher(addonSearchText(addon));
}
