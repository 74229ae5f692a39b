import { describe, expect, it, vi } from 'vitest';
import { AddonCatalogClient, CATALOG_TTL_MS, type CatalogHttp, type CatalogHttpResponse } from './AddonCatalogClient';
import { GitHubFingerprintCache } from './GitHubFingerprintCache';
import type { RepoFingerprint } from './types';
import { mapWithLimit } from '../mapWithLimit';
import { relay } from '../../bridge/relay';
import { CLEAR_CACHE_EVENT, listenForCacheClearing } from './index';

interface Pending {
  url: string;
  params: Record<string, unknown>;
  resolve: (headers?: Record<string, string>, data?: unknown) => void;
  reject: (e: unknown) => void;
}

// A backend whose answers the test releases by hand.
function manualBackend() {
  const pending: Pending[] = [];
  const http: CatalogHttp = {
    get: vi.fn(
      (url, config) =>
        new Promise<CatalogHttpResponse>((resolve, reject) => {
          pending.push({
            url,
            params: config.params ?? {},
            resolve: (headers = {}, data = [{ id: Number(config.params?.['page']) }]) => resolve({ data, headers }),
            reject,
          });
        }),
    ),
  };
  return { http, pending };
}

function setup() {
  let now = 1_000_000;
  const backend = manualBackend();
  const client = new AddonCatalogClient({ http: backend.http, getBackendUrl: async () => 'https://b.test', now: () => now });
  return { client, ...backend, advance: (ms: number) => (now += ms) };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('page fetch', () => {
  it('shares one request between identical callers without a signal', async () => {
    const { client, http, pending } = setup();
    const a = client.fetchCatalogPage({ expansion: 'wotlk' });
    const b = client.fetchCatalogPage({ expansion: 'wotlk' });
    await flush();
    expect(http.get).toHaveBeenCalledTimes(1);
    expect(pending[0]!.url).toBe('https://b.test/wp-json/wp/v2/wotlk-addons');
    expect(pending[0]!.params).toEqual({ search: '', page: 1, per_page: 20, orderby: 'installs', order: 'desc' });
    pending[0]!.resolve({ 'x-wp-totalpages': '3', 'x-wp-total': '55' });
    expect(await a).toBe(await b);
    expect(await a).toMatchObject({ totalPages: 3, totalCount: 55 });
  });

  it('never joins a caller with a signal to a pending request, yet answers it from the cache', async () => {
    const { client, http, pending } = setup();
    const shared = client.fetchCatalogPage({ expansion: 'wotlk' });
    const controller = new AbortController();
    const own = client.fetchCatalogPage({ expansion: 'wotlk', signal: controller.signal });
    await flush();
    expect(http.get).toHaveBeenCalledTimes(2);
    pending[0]!.resolve();
    pending[1]!.resolve();
    await Promise.all([shared, own]);
    await client.fetchCatalogPage({ expansion: 'wotlk', signal: new AbortController().signal });
    expect(http.get).toHaveBeenCalledTimes(2);
  });

  it('fetches again once the cached page is 300 s old', async () => {
    const { client, http, pending, advance } = setup();
    const first = client.fetchCatalogPage({ expansion: 'tbc', categories: [3, 4] });
    await flush();
    expect(pending[0]!.params['addon_category']).toBe('3,4');
    pending[0]!.resolve();
    await first;
    advance(CATALOG_TTL_MS - 1);
    await client.fetchCatalogPage({ expansion: 'tbc', categories: [3, 4] });
    expect(http.get).toHaveBeenCalledTimes(1);
    advance(1);
    void client.fetchCatalogPage({ expansion: 'tbc', categories: [3, 4] });
    await flush();
    expect(http.get).toHaveBeenCalledTimes(2);
  });

  it.each([
    [{}, 1, 0],
    [{ 'x-wp-totalpages': '0', 'x-wp-total': 'x' }, 1, 0],
    [{ 'X-WP-TotalPages': '7', 'X-WP-Total': '650' }, 7, 650],
  ])('pagination headers %j give %d pages', async (headers, pages, count) => {
    const { client, pending } = setup();
    const page = client.fetchCatalogPage({ expansion: 'wotlk' });
    await flush();
    pending[0]!.resolve(headers);
    expect(await page).toMatchObject({ totalPages: pages, totalCount: count });
  });

  it('caches nothing after a failure and lets the next caller retry', async () => {
    const { client, http, pending } = setup();
    const failing = client.fetchCatalogPage({ expansion: 'wotlk' });
    await flush();
    pending[0]!.reject(new Error('502'));
    await expect(failing).rejects.toThrow('502');
    void client.fetchCatalogPage({ expansion: 'wotlk' });
    await flush();
    expect(http.get).toHaveBeenCalledTimes(2);
  });
});

describe('full catalogue', () => {
  it('fetches page 1, then pages 2–7 with at most 4 pending, in page order', async () => {
    const { client, pending } = setup();
    const whole = client.fetchFullCatalog('wotlk');
    await flush();
    expect(pending).toHaveLength(1);
    expect(pending[0]!.params).toMatchObject({ page: 1, per_page: 100, search: '' });
    pending[0]!.resolve({ 'x-wp-totalpages': '7' });
    await flush();
    expect(pending.map((p) => p.params['page'])).toEqual([1, 2, 3, 4, 5]);
    // Answer out of order: 4 first, then 2; each answer lets one more page start.
    pending[3]!.resolve();
    await flush();
    expect(pending.map((p) => p.params['page'])).toEqual([1, 2, 3, 4, 5, 6]);
    pending[1]!.resolve();
    await flush();
    expect(pending).toHaveLength(7);
    for (const i of [6, 4, 2, 5]) pending[i]!.resolve();
    const list = await whole;
    expect(list.map((a) => a.id)).toEqual([1, 2, 3, 4, 5, 6, 7]);
    expect(client.getCachedFullCatalog('wotlk')).toBe(list);
    expect(await client.fetchFullCatalog('wotlk')).toBe(list);
  });

  it('shares one request per expansion and stores nothing when a page fails', async () => {
    const { client, http, pending } = setup();
    const a = client.fetchFullCatalog('cata');
    const b = client.fetchFullCatalog('cata');
    await flush();
    expect(http.get).toHaveBeenCalledTimes(1);
    pending[0]!.resolve({ 'x-wp-totalpages': '2' });
    await flush();
    pending[1]!.reject(new Error('boom'));
    await expect(a).rejects.toThrow('boom');
    await expect(b).rejects.toThrow('boom');
    expect(client.getCachedFullCatalog('cata')).toBeNull();
  });

  it('answers an empty expansion with an empty list at once', async () => {
    const { client, http } = setup();
    expect(await client.fetchFullCatalog('')).toEqual([]);
    expect(http.get).not.toHaveBeenCalled();
  });

  it('drops a stored catalogue at 300 s', () => {
    const { client, advance } = setup();
    client.storeFullCatalog([{ id: 1 }], 'mop');
    client.storeFullCatalog('not a list', 'legion');
    expect(client.getCachedFullCatalog('legion')).toBeNull();
    advance(CATALOG_TTL_MS - 1);
    expect(client.getCachedFullCatalog('mop')).toHaveLength(1);
    advance(1);
    expect(client.getCachedFullCatalog('mop')).toBeNull();
  });
});

describe('clearCatalogCaches', () => {
  it('clears "tbc|" keys and keeps an expansion whose id merely begins with tbc', async () => {
    const { client, http, pending } = setup();
    const pages = [client.fetchCatalogPage({ expansion: 'tbc' }), client.fetchCatalogPage({ expansion: 'tbcx' })];
    await flush();
    pending.forEach((p) => p.resolve());
    await Promise.all(pages);
    client.storeFullCatalog([{ id: 1 }], 'tbc');
    client.storeFullCatalog([{ id: 2 }], 'tbcx');
    client.clearCatalogCaches('tbc');
    expect(client.getCachedFullCatalog('tbc')).toBeNull();
    expect(client.getCachedFullCatalog('tbcx')).toHaveLength(1);
    await client.fetchCatalogPage({ expansion: 'tbcx' });
    expect(http.get).toHaveBeenCalledTimes(2);
    void client.fetchCatalogPage({ expansion: 'tbc' });
    await flush();
    expect(http.get).toHaveBeenCalledTimes(3);
  });
  it('without an expansion empties every catalogue map but keeps the fingerprints, also when the native side asks', async () => {
    const { client, http, pending } = setup();
    const fingerprint = vi.fn(async () => ({ type: 'commit', value: 'abc1234' }));
    const cached = client.fingerprints.wrap(fingerprint);
    await cached('owner', 'repo');
    const page = client.fetchCatalogPage({ expansion: 'tbc' });
    await flush();
    pending.forEach((p) => p.resolve());
    await page;
    client.storeFullCatalog([{ id: 1 }], 'wotlk');
    const stop = listenForCacheClearing(client);
    relay(CLEAR_CACHE_EVENT, null);
    stop();
    expect(client.getCachedFullCatalog('wotlk')).toBeNull();
    void client.fetchCatalogPage({ expansion: 'tbc' });
    await flush();
    expect(http.get).toHaveBeenCalledTimes(2);
    await cached('owner', 'repo');
    expect(fingerprint).toHaveBeenCalledOnce();
  });
});

describe('fingerprint cache', () => {
  it('keeps a known fingerprint 300 s and a failure 60 s, keyed by owner, repo and ref', async () => {
    let now = 0;
    const cache = new GitHubFingerprintCache(() => now);
    const fn = vi.fn(async (_o: string, _r: string, ref?: string) => ({ type: 'commit', value: ref ? `ref-${ref}` : 'abc1234' }));
    const cached = cache.wrap(fn);
    expect(await cached(' Owner ', 'Repo.GIT')).toEqual({ type: 'commit', value: 'abc1234' });
    expect(fn).toHaveBeenCalledWith('Owner', 'Repo', undefined);
    await cached('Owner', 'Repo', '');
    await cached('Owner', 'Repo', ' main ');
    expect(fn).toHaveBeenCalledTimes(2);
    now = 299_999;
    await cached('Owner', 'Repo');
    expect(fn).toHaveBeenCalledTimes(2);
    now = 300_000;
    await cached('Owner', 'Repo');
    expect(fn).toHaveBeenCalledTimes(3);
  });

  it('does not call a throwing function again for the same key within 60 s', async () => {
    let now = 0;
    const cache = new GitHubFingerprintCache(() => now);
    const fn = vi.fn().mockRejectedValue(new Error('offline'));
    const cached = cache.wrap(fn);
    expect(await cached('o', 'r')).toEqual({ type: 'unknown', value: null });
    now = 59_999;
    await cached('o', 'r');
    expect(fn).toHaveBeenCalledTimes(1);
    now = 60_000;
    await cached('o', 'r');
    expect(fn).toHaveBeenCalledTimes(2);
  });

  it('keeps only known fingerprints when asked to: an unknown answer or a failure is asked again at once', async () => {
    let now = 0;
    const cache = new GitHubFingerprintCache(() => now, 'values-only');
    const answers: Array<RepoFingerprint | Error | null> = [new Error('offline'), { type: 'unknown', value: null }, null, { type: 'commit', value: 'abc1234' }];
    const fn = vi.fn(async () => {
      const next = answers.shift()!;
      if (next instanceof Error) throw next;
      return next;
    });
    const cached = cache.wrap(fn);
    for (let i = 0; i < 3; i++) expect(await cached('o', 'r', 'main')).toEqual({ type: 'unknown', value: null });
    expect(await cached('o', 'r', 'main')).toEqual({ type: 'commit', value: 'abc1234' });
    now = 299_999;
    expect(await cached('o', 'r', 'main')).toEqual({ type: 'commit', value: 'abc1234' });
    expect(fn).toHaveBeenCalledTimes(4);
  });

  it('hands back anything that is not a function unchanged', () => {
    const cache = new GitHubFingerprintCache();
    expect(cache.wrap(undefined)).toBeUndefined();
    expect(cache.wrap(null)).toBeNull();
  });
});

describe('mapWithLimit', () => {
  it('keeps the order of the items and the limit of pending calls', async () => {
    let pendingNow = 0;
    let most = 0;
    vi.useFakeTimers();
    const running = mapWithLimit([30, 10, 20, 0, 5], 2, async (ms, i) => {
      most = Math.max(most, ++pendingNow);
      await new Promise((r) => setTimeout(r, ms));
      pendingNow--;
      return `${i}:${ms}`;
    });
    await vi.runAllTimersAsync();
    vi.useRealTimers();
    const out = await running;
    expect(out).toEqual(['0:30', '1:10', '2:20', '3:0', '4:5']);
    expect(most).toBe(2);
  });

  it.each([
    [0, 1],
    [99, 3],
  ])('clamps the limit %d to %d', async (limit, expected) => {
    let pendingNow = 0;
    let most = 0;
    await mapWithLimit([1, 2, 3], limit, async () => {
      most = Math.max(most, ++pendingNow);
      await Promise.resolve();
      pendingNow--;
    });
    expect(most).toBe(expected);
  });
});
