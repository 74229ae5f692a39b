import { describe, expect, it, vi } from 'vitest';
import { NewsFeed } from './NewsFeed';
import { htmlToPlainText } from '../../shell/outsideHtml';
import { extractOgImage, newsDateLabel, toNewsItem } from './newsItems';
import { createNewsLoader, NEWS_CACHE_STORAGE_KEY, type NewsGetOptions, type NewsHttpAnswer } from './newsLoader';

const BASE = 'https://site.test';

function makePosts(count: number, withPicture = true) {
  return Array.from({ length: count }, (_, i) => ({
    id: i + 1,
    date: '2025-03-05T10:00:00',
    link: ` ${BASE}/news/${i + 1} `,
    title: { rendered: `Post <b>${i + 1}</b>` },
    excerpt: { rendered: '<p>Text</p>' },
    categories: [3],
    _embedded: withPicture ? { 'wp:featuredmedia': [{ source_url: `https://cdn.test/${i + 1}.jpg` }] } : undefined,
  }));
}

// A backend that pages its posts like the real one; totals headers can be left out.
function fakeBackend(posts: unknown[], { totals = true, articles = {} as Record<string, string> } = {}) {
  const calls: Array<{ url: string; options: NewsGetOptions }> = [];
  const get = vi.fn(async (url: string, options: NewsGetOptions): Promise<NewsHttpAnswer> => {
    calls.push({ url, options });
    if (url.endsWith('/categories')) return { data: [{ id: 1, slug: 'uncategorized' }], headers: {} };
    if (url.endsWith('/posts')) {
      const page = Number(options.params?.page);
      const slice = posts.slice((page - 1) * 12, page * 12);
      const headers = totals ? { 'X-WP-TotalPages': String(Math.ceil(posts.length / 12)), 'X-WP-Total': String(posts.length) } : {};
      return { data: slice, headers };
    }
    if (url in articles) return { data: articles[url], headers: {} };
    throw new Error(`unexpected ${url}`);
  });
  return { get, calls };
}

function memoryStorage() {
  const data = new Map<string, string>();
  return { data, getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v) };
}

function loaderFor(backend: ReturnType<typeof fakeBackend>, clock = { now: 1_000 }, storage = memoryStorage()) {
  return createNewsLoader({ getBackendUrl: async () => `${BASE}/`, get: backend.get, storage, now: () => clock.now });
}

describe('news items', () => {
  it('maps a post to a plain-text item with its picture and date label', () => {
    const item = toNewsItem({
      id: '42',
      date: '2025-03-05T10:00:00',
      link: ' https://site.test/a ',
      title: { rendered: 'Tom &amp;amp; Jerry <script>alert(1)</script>' },
      excerpt: { rendered: '<p>Line   one</p>\n<img src=x onerror="alert(2)"><p>two</p>' },
      _embedded: {
        'wp:featuredmedia': [{ source_url: 'https://cdn/full.jpg', media_details: { sizes: { large: { source_url: 'https://cdn/large.jpg' } } } }],
      },
    });
    expect(item).toMatchObject({ id: 42, title: 'Tom & Jerry', excerpt: 'Line one two', dateLabel: 'Mar 5, 2025', link: 'https://site.test/a' });
    expect(item.imageUrl).toBe('https://cdn/large.jpg');
    expect(item.categories).toEqual([]);
    expect(toNewsItem({ id: 'x', _embedded: { 'wp:featuredmedia': [{ code: 'rest_forbidden', source_url: 'https://cdn/x.jpg' }] } })).toMatchObject({
      id: 0,
      imageUrl: '',
    });
    expect(newsDateLabel('not a date')).toBe('');
    expect(htmlToPlainText(undefined)).toBe('');
  });

  it('reads og:image from an article page without running it, https only', () => {
    const cases: Array<[string, string]> = [
      [`<meta content=" https://cdn.test/og.png " property='og:image'>`, 'https://cdn.test/og.png'],
      [`<meta property="og:title" content="t"><meta property="og:image" content="https://a/1.png"><meta property="og:image" content="https://a/2.png">`, 'https://a/1.png'],
      [`<meta property="og:image" content="http://cdn.test/og.png">`, ''],
      [`<meta property="og:image" content="javascript:alert(1)">`, ''],
      [`<meta property="og:image" content="/relative.png">`, ''],
      [`<html><body>no meta<script>window.__ran = true</script></body></html>`, ''],
    ];
    for (const [html, url] of cases) expect(extractOgImage(html), html).toBe(url);
    expect((window as unknown as { __ran?: boolean }).__ran).toBeUndefined();
  });
});

describe('news loader', () => {
  it('pages 25 posts as 12, 12 and 1 with the category excluded', async () => {
    const backend = fakeBackend(makePosts(25));
    const loader = loaderFor(backend);
    const pages = [await loader.loadNewsPage(1), await loader.loadNewsPage('2'), await loader.loadNewsPage(3)];
    expect(pages.map((p) => p.items.length)).toEqual([12, 12, 1]);
    expect(pages.map((p) => p.totalPages)).toEqual([3, 3, 3]);
    expect(pages[0]!.total).toBe(25);
    const postCall = backend.calls.find((c) => c.url === `${BASE}/wp-json/wp/v2/posts`)!;
    expect(postCall.options).toMatchObject({ timeoutMs: 20_000, params: { per_page: 12, categories_exclude: 1, status: 'publish', _embed: 'wp:featuredmedia' } });
    expect(backend.calls.filter((c) => c.url.endsWith('/categories'))).toHaveLength(1);
  });

  it('without the totals header a full page means one more page is tried', async () => {
    const cases: Array<[number, number, number]> = [
      // posts on the backend, page asked, pages believed
      [24, 1, 2],
      [24, 2, 3],
      [25, 3, 3],
      [5, 1, 1],
    ];
    for (const [count, page, totalPages] of cases) {
      const result = await loaderFor(fakeBackend(makePosts(count), { totals: false })).loadNewsPage(page);
      expect(result.totalPages, `${count} posts, page ${page}`).toBe(totalPages);
      expect(result.total).toBe(result.items.length);
    }
  });

  it('drops posts without id or link and posts in the excluded category', async () => {
    const posts = [...makePosts(3), { id: 0, link: 'https://x' }, { id: 9, link: '' }, { id: 10, link: 'https://x', categories: [1] }];
    const result = await loaderFor(fakeBackend(posts)).loadNewsPage(1);
    expect(result.items.map((i) => i.id)).toEqual([1, 2, 3]);
  });

  it('answers from the cache for 10 minutes, shares requests in flight and refetches when stale', async () => {
    const backend = fakeBackend(makePosts(3));
    const clock = { now: 1_000 };
    const storage = memoryStorage();
    const loader = loaderFor(backend, clock, storage);
    const [a, b] = await Promise.all([loader.loadNewsPage(1), loader.loadNewsPage(1)]);
    expect(a).toBe(b);
    expect(a.fromCache).toBe(false);
    const postCalls = () => backend.calls.filter((c) => c.url.endsWith('/posts')).length;
    expect(postCalls()).toBe(1);

    clock.now += 599_000;
    expect((await loader.loadNewsPage(1)).fromCache).toBe(true);
    // A new page life reads session storage.
    expect((await loaderFor(backend, clock, storage).loadNewsPage(1)).fromCache).toBe(true);
    expect(postCalls()).toBe(1);

    clock.now += 2_000;
    expect((await loader.loadNewsPage(1)).fromCache).toBe(false);
    expect(postCalls()).toBe(2);
  });

  it('keeps at most 12 pages in session storage, dropping the earliest to expire; broken storage counts as empty', async () => {
    const storage = memoryStorage();
    storage.setItem(NEWS_CACHE_STORAGE_KEY, '{broken');
    const clock = { now: 1_000 };
    const loader = loaderFor(fakeBackend(makePosts(14 * 12)), clock, storage);
    for (let page = 1; page <= 14; page++) {
      clock.now += 10;
      await loader.loadNewsPage(page);
    }
    const keys = Object.keys(JSON.parse(storage.data.get(NEWS_CACHE_STORAGE_KEY)!));
    expect(keys).toHaveLength(12);
    expect(keys).not.toContain('page:1:12:ex1');
    expect(keys).not.toContain('page:2:12:ex1');
    expect(keys).toContain('page:14:12:ex1');
  });

  it('takes a missing picture from the article og:image once per page life', async () => {
    const posts = makePosts(2, false);
    const articles = {
      [`${BASE}/news/1`]: '<head><meta property="og:image" content="https://cdn.test/og1.png"></head>',
      [`${BASE}/news/2`]: '<head></head>',
    };
    const backend = fakeBackend(posts, { articles });
    const clock = { now: 1_000 };
    const loader = loaderFor(backend, clock);
    const first = await loader.loadNewsPage(1);
    expect(first.items.map((i) => i.imageUrl)).toEqual(['https://cdn.test/og1.png', '']);
    const article = backend.calls.find((c) => c.url === `${BASE}/news/1`)!;
    expect(article.options).toMatchObject({ timeoutMs: 12_000, maxRedirects: 3, responseType: 'text', headers: { Accept: 'text/html,application/xhtml+xml' } });

    clock.now += 700_000;
    const again = await loader.loadNewsPage(1);
    expect(again.fromCache).toBe(false);
    expect(again.items[0]!.imageUrl).toBe('https://cdn.test/og1.png');
    expect(backend.calls.filter((c) => c.url.includes('/news/'))).toHaveLength(2);
  });

  it('a failed category lookup excludes category 1; a failed article fetch leaves no picture', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const backend = fakeBackend(makePosts(1, false));
    const inner = backend.get.getMockImplementation()!;
    backend.get.mockImplementation(async (url, options) => {
      if (url.endsWith('/categories') || url.includes('/news/')) throw new Error('down');
      return inner(url, options);
    });
    const result = await loaderFor(backend).loadNewsPage(1);
    expect(result.items[0]!.imageUrl).toBe('');
    expect(backend.calls.find((c) => c.url.endsWith('/posts'))!.options.params!.categories_exclude).toBe(1);
    expect(warn).toHaveBeenCalledWith('[news] og:image fallback failed for post', 1, 'down');
    warn.mockRestore();
  });
});

describe('news feed', () => {
  it('appends pages until the last and then has no more', async () => {
    const loader = loaderFor(fakeBackend(makePosts(25)));
    const feed = new NewsFeed(loader.loadNewsPage);
    await feed.loadFirst();
    expect(feed.getSnapshot().items).toHaveLength(12);
    await Promise.all([feed.loadMore(), feed.loadMore()]);
    expect(feed.getSnapshot().items).toHaveLength(24);
    await feed.loadMore();
    expect(feed.getSnapshot().items).toHaveLength(25);
    expect(feed.hasMore()).toBe(false);
    await feed.loadMore();
    expect(feed.getSnapshot().items.map((i) => i.id)).toEqual(Array.from({ length: 25 }, (_, i) => i + 1));
  });

  it('skips items already shown, stops after a failed load-more until retry', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const item = (id: number) => toNewsItem({ id, link: `https://x/${id}` });
    const page = (n: number, ids: number[]) => ({ page: n, perPage: 12, items: ids.map(item), totalPages: 3, total: 30, fromCache: false });
    const load = vi
      .fn()
      .mockResolvedValueOnce(page(1, [1, 2]))
      .mockResolvedValueOnce(page(2, [2, 3]))
      .mockRejectedValueOnce(new Error('down'))
      .mockResolvedValueOnce(page(1, [1]));
    const feed = new NewsFeed(load);
    await feed.loadFirst();
    await feed.loadMore();
    expect(feed.getSnapshot().items.map((i) => i.id)).toEqual([1, 2, 3]);
    await feed.loadMore();
    expect(feed.getSnapshot().loadMoreFailed).toBe(true);
    await feed.loadMore();
    expect(load).toHaveBeenCalledTimes(3);
    await feed.retry();
    expect(feed.getSnapshot()).toMatchObject({ loadMoreFailed: false, failed: false, page: 1 });
    expect(feed.getSnapshot().items.map((i) => i.id)).toEqual([1]);
  });

  it('trying a failed load-more again asks for the same page and keeps what is shown', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const item = (id: number) => toNewsItem({ id, link: `https://x/${id}` });
    const page = (n: number, ids: number[]) => ({ page: n, perPage: 12, items: ids.map(item), totalPages: 3, total: 30, fromCache: false });
    const load = vi.fn().mockResolvedValueOnce(page(1, [1, 2])).mockRejectedValueOnce(new Error('down')).mockResolvedValueOnce(page(2, [3]));
    const feed = new NewsFeed(load);
    await feed.loadFirst();
    await feed.loadMore();
    expect(feed.getSnapshot().loadMoreFailed).toBe(true);
    await feed.retryMore();
    expect(load.mock.calls.map((c) => c[0])).toEqual([1, 2, 2]);
    expect(feed.getSnapshot()).toMatchObject({ loadMoreFailed: false, page: 2 });
    expect(feed.getSnapshot().items.map((i) => i.id)).toEqual([1, 2, 3]);
  });

  it('a failed first load empties the list and marks it failed', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const feed = new NewsFeed(async () => Promise.reject(new Error('down')));
    await feed.loadFirst();
    expect(feed.getSnapshot()).toMatchObject({ items: [], loading: false, failed: true });
  });
});
