import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CatalogAddon, CatalogPage } from '../../../engine/catalog/types';
import type { BrowseState, PaginationMode } from '../BrowsePreferences';
import { BrowseModel, type BrowseDeps } from './BrowseModel';

const addon = (id: number, title = `Addon ${id}`, extra: Partial<CatalogAddon> = {}): CatalogAddon => ({ id, title: { rendered: title }, ...extra });
const range = (from: number, n: number) => Array.from({ length: n }, (_, i) => addon(from + i));
const page = (data: CatalogAddon[], totalPages = 5): CatalogPage => ({ data, totalPages, totalCount: totalPages * 30 });

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const abortError = () => Object.assign(new Error('canceled'), { name: 'CanceledError' });

// Search answers wait until the test settles them; a request aborted meanwhile rejects like axios does.
function fakeBackend() {
  const searches: Array<{ params: Record<string, unknown>; signal?: AbortSignal; answer: ReturnType<typeof deferred<unknown>> }> = [];
  const deps = {
    fetchPage: vi.fn(async (_e: string, p: number) => page(range((p - 1) * 30 + 1, 30))),
    searchNested: vi.fn((params: Record<string, unknown>, signal?: AbortSignal) => {
      const answer = deferred<unknown>();
      signal?.addEventListener('abort', () => answer.reject(abortError()));
      searches.push({ params, ...(signal ? { signal } : {}), answer });
      return answer.promise;
    }),
    categories: vi.fn(async () => [
      { value: '4', label: 'Bags' },
      { value: '9', label: 'Raids' },
    ]),
    serverList: vi.fn(async () => [] as unknown[]),
    showBrowse: vi.fn(),
  } satisfies BrowseDeps;
  return { deps, searches };
}

function makeModel(deps: BrowseDeps, o: { mode?: PaginationMode; saved?: Partial<BrowseState> | null; fullCatalog?: CatalogAddon[] } = {}) {
  const model = new BrowseModel({ expansion: 'wotlk', mode: o.mode ?? 'infinite', hideInstalled: false, fullCatalog: o.fullCatalog ?? [], installedIds: new Set(), saved: o.saved ?? null }, deps);
  model.scrollToTop = vi.fn();
  return model;
}

const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('BrowseModel search', () => {
  it('drops the answer of a search overtaken by a newer one, and aborts its request', async () => {
    const { deps, searches } = fakeBackend();
    const model = makeModel(deps);
    model.start();
    await flush();

    model.setSearch('dbm');
    await vi.advanceTimersByTimeAsync(500);
    expect(searches).toHaveLength(1);
    model.setSearch('dbmx');
    expect(searches[0]!.signal?.aborted).toBe(true);
    await vi.advanceTimersByTimeAsync(500);
    const newer = searches.at(-1)!;
    expect(newer.params['search']).toBe('dbmx');
    newer.answer.resolve([addon(77, 'DBMx Core')]);
    await flush();
    // Settle every term of the newer search; the older answer arriving late changes nothing.
    for (const s of searches.slice(1)) s.answer.resolve([addon(77, 'DBMx Core')]);
    searches[0]!.answer.resolve([addon(5, 'DBM Old')]);
    await flush();

    expect(model.state.results?.map((a) => a.id)).toEqual([77]);
    expect(model.state.searching).toBe(false);
    expect(deps.showBrowse).toHaveBeenCalledTimes(1);
  });

  it('clearing the field aborts the search in flight and brings the list back', async () => {
    const { deps, searches } = fakeBackend();
    const model = makeModel(deps);
    model.start();
    await flush();
    model.setSearch('bags');
    await vi.advanceTimersByTimeAsync(500);
    model.setSearch('');
    expect(searches[0]!.signal?.aborted).toBe(true);
    await flush();
    expect(model.state.results).toBeNull();
    expect(model.state.list).toHaveLength(30);
  });

  it('keeps a search typed right after the tab opens while categories, servers and the catalogue arrive', async () => {
    const { deps, searches } = fakeBackend();
    const firstPage = deferred<CatalogPage>();
    deps.fetchPage.mockImplementationOnce(() => firstPage.promise);
    const model = makeModel(deps);
    model.start();
    model.setSearch('quest');
    await vi.advanceTimersByTimeAsync(200);
    model.setCatalog([addon(1, 'Questie'), addon(2, 'Bagnon')], new Set());
    firstPage.resolve(page(range(1, 30)));
    await vi.advanceTimersByTimeAsync(300);
    expect(searches.length).toBeGreaterThan(0);
    for (const s of searches) s.answer.resolve([addon(90, 'Quest Helper')]);
    await flush();

    expect(model.state.search).toBe('quest');
    expect(model.state.results?.map((a) => a.id)).toEqual([90, 1]);
    expect(model.shown().items.map((a) => a.id)).toEqual([90, 1]);
  });

  it.each([
    { name: 'the tab stops and starts again', again: (m: BrowseModel) => (m.start(), m) },
    { name: 'a new tab opens on the state kept', again: (m: BrowseModel, deps: BrowseDeps) => makeModel(deps, { saved: m.snapshot() }) },
  ])('runs a search left unanswered when $name', async ({ again }) => {
    const { deps, searches } = fakeBackend();
    const first = makeModel(deps);
    first.start();
    first.setSearch('quest');
    await vi.advanceTimersByTimeAsync(200);
    first.dispose();
    const model = again(first, deps);
    if (model !== first) model.start();
    await flush();
    expect(searches.at(-1)?.params['search']).toBe('quest');
    for (const s of searches) s.answer.resolve([addon(90, 'Quest Helper')]);
    await flush();

    expect(model.state.search).toBe('quest');
    expect(model.shown().items.map((a) => a.id)).toEqual([90]);
  });

  it('remembers page and sorting when a search starts and returns to them when it is cleared (pages mode)', async () => {
    const { deps } = fakeBackend();
    const model = makeModel(deps, { mode: 'pages' });
    model.start();
    await flush();
    model.setSorting('recently_updated');
    await flush();
    model.goTo(3);
    await flush();
    model.setSearch('ab');
    model.setSearch('');
    await flush();
    expect(model.state).toMatchObject({ page: 3, sorting: 'recently_updated', search: '' });
    expect(deps.fetchPage).toHaveBeenLastCalledWith('wotlk', 3, '', [], 30, 'recently_updated', 'desc', expect.any(AbortSignal));
  });

  it('removing a category clears the search', async () => {
    const { deps } = fakeBackend();
    const model = makeModel(deps, { fullCatalog: [addon(1, 'A', { addon_categories: ['Bags'] }), addon(2, 'B')] });
    model.start();
    await flush();
    model.setCategory('4', true);
    model.setSearch('zz');
    model.setCategory('4', false);
    expect(model.state).toMatchObject({ search: '', results: null, selectedCategories: [] });
  });
});

describe('BrowseModel visits and View All', () => {
  it('applies View All once; the next visit restores the state left behind', async () => {
    const { deps } = fakeBackend();
    const first = makeModel(deps);
    first.applyViewAll({ sorting: 'recently_added', seq: 7 });
    first.start();
    await flush();
    expect(deps.fetchPage).toHaveBeenLastCalledWith('wotlk', 1, '', [], 30, 'recently_added', 'desc', expect.any(AbortSignal));
    first.loadNext();
    await flush();
    expect(first.state.list).toHaveLength(60);
    first.dispose();
    const saved = first.snapshot();

    deps.fetchPage.mockClear();
    const again = makeModel(deps, { saved });
    again.applyViewAll({ sorting: 'recently_added', seq: 7 });
    again.start();
    await flush();
    expect(deps.fetchPage).not.toHaveBeenCalled();
    expect(again.state).toMatchObject({ page: 2, sorting: 'recently_added' });
    expect(again.state.list).toHaveLength(60);
    expect(again.keepsSavedScroll).toBe(true);

    // A new View All request still applies.
    again.applyViewAll({ sorting: 'installs', seq: 8 });
    await flush();
    expect(again.state).toMatchObject({ page: 1, sorting: 'installs' });
    expect(again.keepsSavedScroll).toBe(false);
  });

  it.each([
    // [what, mode, saved, expected page asked, scrolled to top]
    ['infinite, same filters: keeps the list', 'infinite', { currentPage: 2, addons: range(1, 60) }, null, false],
    ['infinite, page above 1 with one page of addons: back to page 1', 'infinite', { currentPage: 3, addons: range(1, 30) }, 1, false],
    ['pages mode: reloads the page shown, keeps the scroll place', 'pages', { currentPage: 4, addons: range(91, 30) }, 4, false],
  ] as const)('restoring a visit (%s)', async (_what, mode, fields, asked, scrolled) => {
    const { deps } = fakeBackend();
    const key = `wotlk|installs||||0|${mode}`;
    const model = makeModel(deps, { mode, saved: { ...fields, totalPages: 5, selectedSorting: 'installs', queryKey: key, paginationMode: mode } });
    model.start();
    await flush();
    if (asked === null) expect(deps.fetchPage).not.toHaveBeenCalled();
    else expect(deps.fetchPage).toHaveBeenCalledWith('wotlk', asked, '', [], 30, 'installs', 'desc', expect.any(AbortSignal));
    expect(model.scrollToTop).toHaveBeenCalledTimes(scrolled ? 1 : 0);
  });

  it('a state kept under the other paging mode is not reused', () => {
    const { deps } = fakeBackend();
    const model = makeModel(deps, { mode: 'pages', saved: { currentPage: 4, addons: range(1, 30), paginationMode: 'infinite', selectedSorting: 'title_asc' } });
    expect(model.state).toMatchObject({ page: 1, list: [], sorting: 'installs' });
  });
});

describe('BrowseModel loads', () => {
  it('a title sort waits for the full catalogue, then loads it locally and scrolls to top', async () => {
    const { deps } = fakeBackend();
    const model = makeModel(deps);
    model.start();
    await flush();
    model.setSorting('title_asc');
    await flush();
    expect(model.state.loading).toBe(true);
    vi.mocked(model.scrollToTop).mockClear();
    model.setCatalog([addon(1, 'beta'), addon(2, 'Alpha'), addon(3, '1st')], new Set());
    await flush();
    expect(model.state.list.map((a) => a.id)).toEqual([3, 2, 1]);
    expect(model.state.loading).toBe(false);
    expect(model.scrollToTop).toHaveBeenCalledTimes(1);
  });

  it('a later copy of the catalogue (after a rescan) leaves the list shown alone', async () => {
    const { deps } = fakeBackend();
    const full = range(1, 70);
    const model = makeModel(deps, { fullCatalog: full });
    model.start();
    model.setSorting('title_asc');
    model.loadNext();
    await flush();
    expect(model.state.list).toHaveLength(60);
    model.setCatalog([...full], new Set());
    expect(model.state.list).toHaveLength(60);
  });

  it('an append while the main load runs waits and retries', async () => {
    const { deps } = fakeBackend();
    const model = makeModel(deps);
    model.start();
    await flush();
    const slow = deferred<CatalogPage>();
    deps.fetchPage.mockImplementationOnce(() => slow.promise);
    model.setSorting('recently_added');
    model.loadNext();
    expect(deps.fetchPage).toHaveBeenCalledTimes(2);
    slow.resolve(page(range(1, 30)));
    await vi.advanceTimersByTimeAsync(250);
    expect(deps.fetchPage).toHaveBeenLastCalledWith('wotlk', 2, '', [], 30, 'recently_added', 'desc', expect.any(AbortSignal));
    expect(model.state.list).toHaveLength(60);
  });

  it('a failed page empties the list; a cancelled one changes nothing', async () => {
    const { deps } = fakeBackend();
    const model = makeModel(deps, { saved: { addons: range(1, 30), currentPage: 1, totalPages: 3, paginationMode: 'infinite', queryKey: 'old' } });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    deps.fetchPage.mockRejectedValueOnce(abortError());
    model.start();
    await flush();
    expect(model.state.list).toHaveLength(30);
    deps.fetchPage.mockRejectedValueOnce(new Error('500'));
    model.setSorting('recently_added');
    await flush();
    expect(model.state).toMatchObject({ list: [], totalPages: 1 });
  });

  it('switching the paging mode starts again from page 1 with an empty list', async () => {
    const { deps } = fakeBackend();
    const model = makeModel(deps);
    model.start();
    model.loadNext();
    await flush();
    model.setMode('pages');
    expect(model.state).toMatchObject({ mode: 'pages', page: 1, list: [] });
    await flush();
    expect(deps.fetchPage).toHaveBeenLastCalledWith('wotlk', 1, '', [], 30, 'installs', 'desc', expect.any(AbortSignal));
  });
});
