// The page's one catalogue client, over the shared axios instance (whose transport is http_request).
import axios from 'axios';
import { AppConfig } from '../../bridge/appConfig';
import { subscribe } from '../../bridge/relay';
import { AddonCatalogClient, isCancellation } from './AddonCatalogClient';
import type { FingerprintFn } from './GitHubFingerprintCache';
import type { CatalogAddon, CatalogPage } from './types';

export const catalogClient = new AddonCatalogClient({ http: axios, getBackendUrl: () => AppConfig.getBackendUrl() });

export const CLEAR_CACHE_EVENT = 'clear-addon-cache-on-startup';

// The native side asks for a fresh catalogue through the relay.
export function listenForCacheClearing(client: Pick<AddonCatalogClient, 'clearCatalogCaches'> = catalogClient): () => void {
  return subscribe(CLEAR_CACHE_EVENT, () => client.clearCatalogCaches());
}
listenForCacheClearing();

// The form the pages call: positional arguments, the abort signal last; failures other than
// cancellations are logged and rethrown.
export async function fetchCatalogPage(
  expansion: string,
  page = 1,
  search = '',
  categories: ReadonlyArray<string | number> = [],
  perPage = 20,
  orderBy = 'installs',
  order = 'desc',
  signal?: AbortSignal,
): Promise<CatalogPage> {
  try {
    return await catalogClient.fetchCatalogPage({ expansion, page, search, categories, perPage, orderBy, order, ...(signal ? { signal } : {}) });
  } catch (error) {
    if (!isCancellation(error)) console.error(`Error fetching ${expansion} addons:`, error);
    throw error;
  }
}

export const fetchFullCatalog = (expansion: string, options?: { force?: boolean }): Promise<CatalogAddon[]> =>
  catalogClient.fetchFullCatalog(expansion, options);
export const getCachedFullCatalog = (expansion: string) => catalogClient.getCachedFullCatalog(expansion);
export const storeFullCatalog = (list: unknown, expansion: string) => catalogClient.storeFullCatalog(list, expansion);
export const clearCatalogCaches = (expansion?: string) => catalogClient.clearCatalogCaches(expansion);
export function withFingerprintCache<F>(fn: F) {
  return catalogClient.fingerprints.wrap(fn as F & FingerprintFn);
}

export { AddonCatalogClient, isCancellation } from './AddonCatalogClient';
export { matchesAddonSearch, normalizeSearchText, addonSearchText } from './AddonSearchMatch';
export { mapWithLimit } from '../mapWithLimit';
export type { CatalogAddon, CatalogPage, RepoFingerprint } from './types';
