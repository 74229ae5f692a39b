// Pages of backend news with a 10-minute cache (memory and session storage), shared requests,
// the excluded "uncategorized" category and a picture fallback read from each article's page.
import { mapWithLimit } from '../../engine/mapWithLimit';
import { extractOgImage, toNewsItem, type NewsItem } from './newsItems';

export const NEWS_PER_PAGE = 12;
export const NEWS_CACHE_TTL_MS = 600_000;
export const NEWS_CACHE_STORAGE_KEY = 'kestrova.news.cache.v2';
export const NEWS_CACHE_MAX_STORED = 12;
const FALLBACK_CONCURRENCY = 3;

export interface NewsPageResult {
  page: number;
  perPage: number;
  items: NewsItem[];
  totalPages: number;
  total: number;
  fromCache: boolean;
}

export interface NewsGetOptions {
  params?: Record<string, string | number>;
  timeoutMs: number;
  headers?: Record<string, string>;
  maxRedirects?: number;
  responseType?: 'json' | 'text';
}

export interface NewsHttpAnswer {
  data: unknown;
  headers: Record<string, unknown>;
}

export interface NewsLoaderDeps {
  getBackendUrl(): Promise<string>;
  get(url: string, options: NewsGetOptions): Promise<NewsHttpAnswer>;
  storage: Pick<Storage, 'getItem' | 'setItem'> | null;
  now(): number;
}

interface CacheEntry {
  expiresAt: number;
  payload: NewsPageResult;
}

function header(headers: Record<string, unknown>, name: string): unknown {
  const key = Object.keys(headers ?? {}).find((k) => k.toLowerCase() === name);
  return key === undefined ? undefined : headers[key];
}

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function createNewsLoader(deps: NewsLoaderDeps) {
  const memory = new Map<string, CacheEntry>();
  const inFlight = new Map<string, Promise<NewsPageResult>>();
  const fallbacks = new Map<number, string>();
  let excludedCategory: Promise<number> | undefined;

  const base = async () => (await deps.getBackendUrl()).replace(/\/+$/, '');

  function resolveExcludedCategory(): Promise<number> {
    excludedCategory ??= (async () => {
      try {
        const answer = await deps.get(`${await base()}/wp-json/wp/v2/categories`, {
          params: { slug: 'uncategorized', per_page: 1, _fields: 'id,slug' },
          timeoutMs: 10_000,
        });
        const first = Array.isArray(answer.data) ? (answer.data[0] as { id?: unknown } | undefined) : undefined;
        const id = Number(first?.id);
        return Number.isFinite(id) && id > 0 ? id : 1;
      } catch (error) {
        console.warn('[news] Failed to resolve Uncategorized category id:', error);
        return 1;
      }
    })();
    return excludedCategory;
  }

  function readStored(): Record<string, CacheEntry> {
    try {
      const raw = deps.storage?.getItem(NEWS_CACHE_STORAGE_KEY);
      const value: unknown = raw ? JSON.parse(raw) : {};
      return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, CacheEntry>) : {};
    } catch {
      return {};
    }
  }

  function store(key: string, entry: CacheEntry): void {
    memory.set(key, entry);
    try {
      const all = readStored();
      all[key] = entry;
      const keys = Object.keys(all).sort((a, b) => (Number(all[a]?.expiresAt) || 0) - (Number(all[b]?.expiresAt) || 0));
      while (keys.length > NEWS_CACHE_MAX_STORED) delete all[keys.shift()!];
      deps.storage?.setItem(NEWS_CACHE_STORAGE_KEY, JSON.stringify(all));
    } catch {
      // The memory copy is enough.
    }
  }

  function cached(key: string): NewsPageResult | null {
    const now = deps.now();
    const held = memory.get(key);
    if (held && held.expiresAt > now) return { ...held.payload, fromCache: true };
    if (held) memory.delete(key);
    const stored = readStored()[key];
    if (stored && typeof stored.expiresAt === 'number' && stored.expiresAt > now && stored.payload && Array.isArray(stored.payload.items)) {
      memory.set(key, stored);
      return { ...stored.payload, fromCache: true };
    }
    return null;
  }

  async function pictureFallback(item: NewsItem): Promise<NewsItem> {
    if (item.imageUrl) return item;
    const known = fallbacks.get(item.id);
    if (known !== undefined) return { ...item, imageUrl: known };
    if (!item.link) {
      fallbacks.set(item.id, '');
      return item;
    }
    let found = '';
    try {
      const answer = await deps.get(item.link, {
        timeoutMs: 12_000,
        maxRedirects: 3,
        responseType: 'text',
        headers: { Accept: 'text/html,application/xhtml+xml' },
      });
      found = extractOgImage(typeof answer.data === 'string' ? answer.data : '');
    } catch (error) {
      console.warn('[news] og:image fallback failed for post', item.id, message(error));
    }
    fallbacks.set(item.id, found);
    return { ...item, imageUrl: found };
  }

  async function fetchPage(page: number, excluded: number, key: string): Promise<NewsPageResult> {
    const answer = await deps.get(`${await base()}/wp-json/wp/v2/posts`, {
      params: {
        page,
        per_page: NEWS_PER_PAGE,
        _embed: 'wp:featuredmedia',
        _fields: 'id,date,link,title,excerpt,featured_media,categories,_links,_embedded',
        status: 'publish',
        categories_exclude: excluded,
      },
      timeoutMs: 20_000,
    });
    const posts = Array.isArray(answer.data) ? answer.data : [];
    const kept = posts
      .map(toNewsItem)
      .filter((item) => item.id && item.link && !item.categories.some((c) => Number(c) === excluded));
    const items = await mapWithLimit(kept, FALLBACK_CONCURRENCY, pictureFallback);
    const headerPages = Number(header(answer.headers, 'x-wp-totalpages'));
    const headerTotal = header(answer.headers, 'x-wp-total');
    const totalPages =
      Number.isFinite(headerPages) && headerPages > 0 ? headerPages : items.length < NEWS_PER_PAGE ? page : page + 1;
    const total = headerTotal !== undefined && headerTotal !== '' && Number.isFinite(Number(headerTotal)) ? Number(headerTotal) : items.length;
    const payload: NewsPageResult = { page, perPage: NEWS_PER_PAGE, items, totalPages, total, fromCache: false };
    store(key, { expiresAt: deps.now() + NEWS_CACHE_TTL_MS, payload });
    return payload;
  }

  async function loadNewsPage(requested: unknown): Promise<NewsPageResult> {
    const asNumber = Math.floor(Number(requested));
    const page = Number.isFinite(asNumber) ? Math.max(1, asNumber) : 1;
    const excluded = await resolveExcludedCategory();
    const key = `page:${page}:${NEWS_PER_PAGE}:ex${excluded || 0}`;
    const hit = cached(key);
    if (hit) return hit;
    let request = inFlight.get(key);
    if (!request) {
      request = fetchPage(page, excluded, key).finally(() => inFlight.delete(key));
      inFlight.set(key, request);
    }
    return request;
  }

  return { loadNewsPage };
}

export type NewsLoader = ReturnType<typeof createNewsLoader>;
