import { describe, expect, it, vi } from 'vitest';
import type { CatalogAddon } from '../../../engine/catalog/types';
import { localList, pageSlice, shownList } from './browseList';
import { DiscoverSections, walkSection } from './discoverWalk';
import { remoteSearch, searchTerms } from './search';
import { sortAddons } from './sorting';

const addon = (id: number, title: string, extra: Partial<CatalogAddon> = {}): CatalogAddon => ({ id, title: { rendered: title }, ...extra });
const titles = (list: CatalogAddon[]) => list.map((a) => (a.title as { rendered: string }).rendered);

describe('sortAddons', () => {
  const list = [addon(1, 'beta'), addon(2, 'Alpha'), addon(3, '2Fast'), addon(4, '!Bang'), addon(5, 'Zeta'), addon(6, 'item10'), addon(7, 'item9'), addon(8, '&amp;Co')];
  it.each([
    ['title_asc', ['!Bang', '&amp;Co', '2Fast', 'Alpha', 'beta', 'item9', 'item10', 'Zeta']],
    ['title_desc', ['Zeta', 'item10', 'item9', 'beta', 'Alpha', '2Fast', '&amp;Co', '!Bang']],
  ])('%s puts titles without a leading letter before (or after) the rest', (sorting, expected) => {
    expect(titles(sortAddons(list, sorting))).toEqual(expected);
  });

  it.each([
    ['installs', [addon(1, 'a', { custom_fields: { installs: '5' } }), addon(2, 'b', { custom_fields: { installs: 'x' } }), addon(3, 'c', { custom_fields: { installs: '90' } })], [3, 1, 2]],
    ['recently_updated', [addon(1, 'a', { custom_fields: { post_modified: '2024-01-02' } }), addon(2, 'b', { modified: '2024-05-01' }), addon(3, 'c')], [2, 1, 3]],
    ['recently_added', [addon(1, 'a', { date: '2023-01-01' }), addon(2, 'b', { custom_fields: { post_date: '2024-01-01' } }), addon(3, 'c', { date: 'garbage' })], [2, 1, 3]],
  ])('%s sorts newest or highest first, unparsable values last', (sorting, list, ids) => {
    expect(sortAddons(list as CatalogAddon[], sorting as string).map((a) => a.id)).toEqual(ids);
  });
});

describe('searchTerms', () => {
  it.each([
    ['Questie', ['Questie', 'questie']],
    ["Bagnon's Bags!", ["Bagnon's Bags!", 'Bagnons Bags', 'bagnons bags']],
    ['DBM-Core', ['DBM-Core', 'DBMCore', 'dbmcore']],
    ['  Spaced   Out ', ['  Spaced   Out ', 'spaced out']],
    ['élan', ['élan', 'lan']],
  ])('%j gives %j', (text, terms) => {
    expect(searchTerms(text)).toEqual(terms);
  });

  it('merges the answers of every term without duplicates, skips failing terms, then adds catalogue matches', async () => {
    const ask = vi.fn(async (p: Record<string, unknown>) => {
      if (p['search'] === 'DBMCore') throw new Error('boom');
      return [addon(1, 'DBM Core'), addon(2, 'DBM Core Extras')];
    });
    const result = await remoteSearch({
      text: 'DBM-Core',
      expansion: 'wotlk',
      categoryIds: [4, 9],
      fullCatalog: [addon(2, 'DBM Core Extras'), addon(3, 'DBM Core Voice'), addon(4, 'Unrelated')],
      ask,
    });
    expect(result.map((a) => a.id)).toEqual([1, 2, 3]);
    expect(ask).toHaveBeenCalledTimes(3);
    expect(ask.mock.calls[0]![0]).toEqual({ search: 'DBM-Core', per_page: 30, page: 1, post_type: 'addon-wotlk', categories: '4,9' });
  });
});

describe('hide-installed paging', () => {
  const full = Array.from({ length: 95 }, (_, i) => addon(i + 1, `Addon ${i + 1}`, { custom_fields: { installs: String(1000 - i) } }));
  const installed = new Set([2, 5, 31, 32, 60, 61, 62]);
  const filter = { search: '', categoryLabels: [], serverLinkedIds: null, sorting: 'installs', hideInstalled: true, installedIds: installed };

  it('keeps every page but the last full after installed addons are dropped', () => {
    const list = localList(full, filter);
    const pages = [1, 2, 3, 4].map((p) => pageSlice(list, p));
    expect(pages.map((p) => p.data.length)).toEqual([30, 30, 28, 28]);
    expect(pages[3]!.page).toBe(3);
    expect(pages.flatMap((p) => p.data).some((a) => installed.has(a.id))).toBe(false);
  });

  it('puts the server\'s linked addons first, each group in the chosen order', () => {
    const list = localList(full.slice(0, 6), { ...filter, hideInstalled: false, serverLinkedIds: new Set([6, 4]), sorting: 'title_asc' });
    expect(list.map((a) => a.id)).toEqual([4, 6, 1, 2, 3, 5]);
  });

  it('the shown list drops installed ids and duplicates', () => {
    const shown = shownList([addon(1, 'a'), addon(1, 'a'), addon(2, 'b')], { hideInstalled: true, installedIds: new Set([2]), sorting: 'title_asc' });
    expect(shown.map((a) => a.id)).toEqual([1]);
  });
});

describe('Discover page walk', () => {
  const page = (n: number, size = 20) => Array.from({ length: size }, (_, i) => addon(n * 100 + i, `A${n}-${i}`));

  it('keeps reading until 20 not-installed addons are found', async () => {
    const fetchPage = vi.fn(async (n: number) => ({ data: page(n), totalPages: 50, totalCount: 1000 }));
    const installed = (id: number) => id < 300; // pages 1 and 2 installed
    const { addons, short } = await walkSection({ loaded: [], isInstalled: installed, fetchPage });
    expect(fetchPage.mock.calls.map((c) => c[0])).toEqual([1, 2, 3]);
    expect(addons.filter((a) => !installed(a.id))).toHaveLength(20);
    expect(short).toBe(false);
  });

  it('stops after page 5 and reports the section short', async () => {
    const fetchPage = vi.fn(async (n: number) => ({ data: page(n), totalPages: 50, totalCount: 1000 }));
    const { short } = await walkSection({ loaded: [], isInstalled: (id) => id % 100 !== 0, fetchPage });
    expect(fetchPage.mock.calls.map((c) => c[0])).toEqual([1, 2, 3, 4, 5]);
    expect(short).toBe(true);
  });

  it.each([
    ['a short page', (n: number) => ({ data: page(n, 7), totalPages: 9, totalCount: 0 }), [1]],
    ['the last page', (n: number) => ({ data: page(n), totalPages: 2, totalCount: 0 }), [1, 2]],
  ])('stops at %s', async (_name, answer, pages) => {
    const fetchPage = vi.fn(async (n: number) => answer(n));
    await walkSection({ loaded: [], isInstalled: () => true, fetchPage });
    expect(fetchPage.mock.calls.map((c) => c[0])).toEqual(pages);
  });

  it('continues after what is already loaded', async () => {
    const fetchPage = vi.fn(async (n: number) => ({ data: page(n), totalPages: 50, totalCount: 0 }));
    await walkSection({ loaded: [...page(1), ...page(2)], isInstalled: (id) => id < 300, fetchPage });
    expect(fetchPage.mock.calls.map((c) => c[0])).toEqual([3]);
  });
});

describe('Discover sections cache', () => {
  // The backend's "latest" list moves on between visits: each call answers the current generation.
  function backend() {
    let generation = 1;
    const calls: string[] = [];
    const fetchPage = async (sorting: string, page: number) => {
      calls.push(`${sorting}:${page}`);
      return { data: Array.from({ length: 20 }, (_, i) => addon(generation * 1000 + page * 100 + i, `${sorting} g${generation}`)), totalPages: 9, totalCount: 180 };
    };
    return { calls, fetchPage, moveOn: () => generation++ };
  }
  const none = () => false;
  const firstTitle = (sections: DiscoverSections, expansion: string, id: string) => titles(sections.get(expansion)[id]?.addons.slice(0, 1) ?? []);

  it('keeps the sections for the page that loaded them, per expansion', async () => {
    const b = backend();
    const page = new DiscoverSections();
    const onChange = vi.fn();
    await page.fill('wotlk', none, b.fetchPage, onChange);
    expect(b.calls).toEqual(['recently_added:1', 'installs:1', 'recently_updated:1']);
    expect(onChange).toHaveBeenCalledTimes(3);

    // Another tab and back: nothing is asked again. Another expansion has its own sections.
    await page.fill('wotlk', none, b.fetchPage, onChange);
    expect(b.calls).toHaveLength(3);
    await page.fill('tbc', none, b.fetchPage, onChange);
    expect(b.calls).toHaveLength(6);
  });

  it('loads Latest and Recently Updated afresh on the next visit of the page', async () => {
    const b = backend();
    const first = new DiscoverSections();
    await first.fill('wotlk', none, b.fetchPage, () => undefined);
    b.moveOn();
    const next = new DiscoverSections();
    await next.fill('wotlk', none, b.fetchPage, () => undefined);
    expect(b.calls).toHaveLength(6);
    expect(firstTitle(first, 'wotlk', 'latest')).toEqual(['recently_added g1']);
    expect(firstTitle(next, 'wotlk', 'latest')).toEqual(['recently_added g2']);
    expect(firstTitle(next, 'wotlk', 'updated')).toEqual(['recently_updated g2']);
  });

  it('does not reload a section found short, and leaves a failed one empty', async () => {
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const calls: string[] = [];
    const fetchPage = async (sorting: string, page: number) => {
      calls.push(`${sorting}:${page}`);
      if (sorting === 'installs') throw new Error('Bad Gateway');
      return { data: [addon(page, sorting)], totalPages: 1, totalCount: 1 };
    };
    const page = new DiscoverSections();
    await page.fill('wotlk', none, fetchPage, () => undefined);
    expect(page.get('wotlk')['popular']).toBeUndefined();
    expect(page.get('wotlk')['latest']).toMatchObject({ short: true });
    await page.fill('wotlk', none, fetchPage, () => undefined);
    // Only the failed section is asked again.
    expect(calls).toEqual(['recently_added:1', 'installs:1', 'recently_updated:1', 'installs:1']);
    quiet.mockRestore();
  });
});
