// Reads the backend catalogue: single pages with a 300 s cache and sharing of identical requests in
// flight, and an expansion's whole catalogue in parallel pages.
import { mapWithLimit } from '../mapWithLimit';
import { GitHubFingerprintCache } from './GitHubFingerprintCache';
import { normalizeCatalogList } from './records';
import type { CatalogAddon, CatalogPage } from './types';

export const CATALOG_TTL_MS = 300_000;
export const FULL_CATALOG_PAGE_SIZE = 100;
export const FULL_CATALOG_PARALLEL_PAGES = 4;

export interface CatalogHttpResponse {
  data: unknown;
  headers?: unknown;
}

// The slice of the page's HTTP client (axios over http_request) this client uses.
export interface CatalogHttp {
  get(url: string, config: { params?: Record<string, unknown>; signal?: AbortSignal }): Promise<CatalogHttpResponse>;
}

export interface CatalogClientDeps {
  http: CatalogHttp;
  getBackendUrl: () => Promise<string>;
  now?: () => number;
  fingerprintCache?: GitHubFingerprintCache;
}

export interface PageQuery {
  expansion: string;
  page?: number;
  search?: string;
  categories?: ReadonlyArray<string | number>;
  perPage?: number;
  orderBy?: string;
  order?: string;
  baseUrl?: string;
  signal?: AbortSignal;
}

function header(headers: unknown, name: string): unknown {
  if (!headers || typeof headers !== 'object') return undefined;
  const getter = (headers as { get?: unknown }).get;
  if (typeof getter === 'function') {
    const value = (getter as (n: string) => unknown).call(headers, name);
    if (value !== undefined && value !== null) return value;
  }
  const entry = Object.entries(headers as Record<string, unknown>).find(([k]) => k.toLowerCase() === name);
  return entry?.[1];
}

function positiveInt(value: unknown, fallback: number): number {
  const n = Number.parseInt(String(value ?? ''), 10);
  return Number.isFinite(n) && n > 0 ? n : fallback;
}

export function isCancellation(error: unknown): boolean {
  if (typeof error !== 'object' || error === null) return false;
  const e = error as { name?: unknown; __CANCEL__?: unknown; code?: unknown };
  return e.name === 'CanceledError' || e.name === 'AbortError' || e.__CANCEL__ === true || e.code === 'ERR_CANCELED';
}

export class AddonCatalogClient {
  private readonly pages = new Map<string, CatalogPage>();
  private readonly pageTimes = new Map<string, number>();
  private readonly pagesInFlight = new Map<string, Promise<CatalogPage>>();
  private readonly catalogs = new Map<string, { data: CatalogAddon[]; timestamp: number }>();
  private readonly catalogsInFlight = new Map<string, Promise<CatalogAddon[]>>();
  private readonly now: () => number;
  readonly fingerprints: GitHubFingerprintCache;

  constructor(private readonly deps: CatalogClientDeps) {
    this.now = deps.now ?? Date.now;
    this.fingerprints = deps.fingerprintCache ?? new GitHubFingerprintCache(this.now);
  }

  static pageKey(q: PageQuery): string {
    return [
      q.expansion,
      q.page ?? 1,
      q.search ?? '',
      (q.categories ?? []).join(','),
      q.perPage ?? 20,
      q.orderBy ?? 'installs',
      q.order ?? 'desc',
    ].join('|');
  }

  fetchCatalogPage(q: PageQuery): Promise<CatalogPage> {
    const key = AddonCatalogClient.pageKey(q);
    const storedAt = this.pageTimes.get(key);
    if (storedAt !== undefined) {
      if (this.now() - storedAt < CATALOG_TTL_MS) return Promise.resolve(this.pages.get(key)!);
      this.pages.delete(key);
      this.pageTimes.delete(key);
    }
    // A caller with its own signal may abort; it never shares another caller's request.
    if (!q.signal) {
      const pending = this.pagesInFlight.get(key);
      if (pending) return pending;
    }
    const request = this.requestPage(key, q);
    if (!q.signal) {
      this.pagesInFlight.set(key, request);
      const forget = () => {
        if (this.pagesInFlight.get(key) === request) this.pagesInFlight.delete(key);
      };
      request.then(forget, forget);
    }
    return request;
  }

  private async requestPage(key: string, q: PageQuery): Promise<CatalogPage> {
    const base = q.baseUrl ?? (await this.deps.getBackendUrl());
    const params: Record<string, unknown> = {
      search: q.search ?? '',
      page: q.page ?? 1,
      per_page: q.perPage ?? 20,
      orderby: q.orderBy ?? 'installs',
      order: q.order ?? 'desc',
    };
    if (q.categories && q.categories.length > 0) params['addon_category'] = q.categories.join(',');
    const response = await this.deps.http.get(`${base}/wp-json/wp/v2/${q.expansion}-addons`, {
      params,
      ...(q.signal ? { signal: q.signal } : {}),
    });
    const page: CatalogPage = {
      data: normalizeCatalogList(response.data),
      totalPages: positiveInt(header(response.headers, 'x-wp-totalpages'), 1),
      totalCount: positiveInt(header(response.headers, 'x-wp-total'), 0),
    };
    this.pages.set(key, page);
    this.pageTimes.set(key, this.now());
    return page;
  }

  fetchFullCatalog(expansion: string, options: { force?: boolean } = {}): Promise<CatalogAddon[]> {
    if (!expansion) return Promise.resolve([]);
    if (!options.force) {
      const cached = this.getCachedFullCatalog(expansion);
      if (cached) return Promise.resolve(cached);
      const pending = this.catalogsInFlight.get(expansion);
      if (pending) return pending;
    }
    const request = this.requestFullCatalog(expansion);
    this.catalogsInFlight.set(expansion, request);
    const forget = () => {
      if (this.catalogsInFlight.get(expansion) === request) this.catalogsInFlight.delete(expansion);
    };
    request.then(forget, forget);
    return request;
  }

  private async requestFullCatalog(expansion: string): Promise<CatalogAddon[]> {
    const baseUrl = await this.deps.getBackendUrl();
    const query = (page: number): PageQuery => ({ expansion, page, search: '', categories: [], perPage: FULL_CATALOG_PAGE_SIZE, orderBy: 'installs', order: 'desc', baseUrl });
    const first = await this.fetchCatalogPage(query(1));
    const list: CatalogAddon[] = [...(Array.isArray(first.data) ? first.data : [])];
    if (first.totalPages > 1) {
      const rest = Array.from({ length: first.totalPages - 1 }, (_, i) => i + 2);
      const pages = await mapWithLimit(rest, FULL_CATALOG_PARALLEL_PAGES, (page) => this.fetchCatalogPage(query(page)));
      for (const page of pages) list.push(...(Array.isArray(page.data) ? page.data : []));
    }
    this.catalogs.set(expansion, { data: list, timestamp: this.now() });
    return list;
  }

  getCachedFullCatalog(expansion: string): CatalogAddon[] | null {
    if (!expansion) return null;
    const entry = this.catalogs.get(expansion);
    if (!entry) return null;
    if (this.now() - entry.timestamp >= CATALOG_TTL_MS) {
      this.catalogs.delete(expansion);
      return null;
    }
    return entry.data;
  }

  storeFullCatalog(list: unknown, expansion: string): void {
    if (!expansion || !Array.isArray(list)) return;
    this.catalogs.set(expansion, { data: list as CatalogAddon[], timestamp: this.now() });
  }

  // Without an expansion: the five catalogue maps, not the fingerprints (they are no catalogue).
  clearCatalogCaches(expansion?: string): void {
    if (!expansion) {
      this.pages.clear();
      this.pageTimes.clear();
      this.pagesInFlight.clear();
      this.catalogs.clear();
      this.catalogsInFlight.clear();
      return;
    }
    const prefix = `${expansion}|`;
    for (const key of [...this.pages.keys()]) if (key.startsWith(prefix)) this.pages.delete(key);
    for (const key of [...this.pageTimes.keys()]) if (key.startsWith(prefix)) this.pageTimes.delete(key);
    for (const key of [...this.pagesInFlight.keys()]) if (key.startsWith(prefix)) this.pagesInFlight.delete(key);
    this.catalogs.delete(expansion);
    this.catalogsInFlight.delete(expansion);
  }
}
