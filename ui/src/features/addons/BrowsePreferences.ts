// Browse's paging mode and the per-server Browse state kept between visits (main bundle: the
// settings page changes the mode).
export type PaginationMode = 'infinite' | 'pages';
export type BrowseViewMode = 'default' | 'simple' | 'grid';

export const PAGINATION_MODE_KEY = 'kestrova_browse_pagination_mode';
export const VIEW_MODE_KEY = 'kestrova_browse_view_mode';
export const HIDE_INSTALLED_KEY = 'kestrova_browse_hide_installed';
export const SCROLL_TOP_X_KEY = 'kestrova_browse_scroll_top_x_ratio';
export const PAGINATION_MODE_EVENT = 'browsePaginationModeChanged';

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

const read = (key: string): string | null => {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
};

const write = (key: string, value: string) => {
  try {
    storage()?.setItem(key, value);
  } catch {
    // Preferences are best effort.
  }
};

export const normalizePaginationMode = (v: unknown): PaginationMode => (v === 'pages' ? 'pages' : 'infinite');
export const normalizeViewMode = (v: unknown): BrowseViewMode => (v === 'simple' || v === 'grid' ? v : 'default');

export const getBrowsePaginationMode = (): PaginationMode => normalizePaginationMode(read(PAGINATION_MODE_KEY));

export function setBrowsePaginationMode(mode: unknown): PaginationMode {
  const m = normalizePaginationMode(mode);
  write(PAGINATION_MODE_KEY, m);
  window.dispatchEvent(new CustomEvent(PAGINATION_MODE_EVENT, { detail: { mode: m } }));
  return m;
}

export const getBrowseViewMode = (): BrowseViewMode => normalizeViewMode(read(VIEW_MODE_KEY));
export const setBrowseViewMode = (mode: BrowseViewMode) => write(VIEW_MODE_KEY, mode);
export const getHideInstalled = () => read(HIDE_INSTALLED_KEY) === 'true';
export const setHideInstalled = (on: boolean) => write(HIDE_INSTALLED_KEY, on ? 'true' : 'false');

export function getScrollTopXRatio(): number {
  const n = Number.parseFloat(read(SCROLL_TOP_X_KEY) ?? '');
  return Number.isFinite(n) ? Math.min(1, Math.max(0, n)) : 1;
}
export const setScrollTopXRatio = (ratio: number) => write(SCROLL_TOP_X_KEY, String(Math.min(1, Math.max(0, ratio))));

export interface BrowseState {
  addons: unknown[];
  currentPage: number;
  totalPages: number;
  totalCount?: number;
  searchQuery: string;
  searchResults: unknown[] | null;
  selectedCategories: unknown[];
  selectedServer: unknown;
  selectedSorting: string;
  scrollTop: number;
  queryKey: string | null;
  paginationMode: PaginationMode;
  // The Discover "View All" request already applied, so that a later visit does not apply it again.
  viewAllSeq?: number;
  savedAt: number;
}

const states = new Map<string, BrowseState>();

export const browseStateKey = (serverId: unknown, expansion: unknown) => `${serverId ?? ''}|${expansion ?? ''}`;

export function saveBrowseState(key: string, fields: Partial<BrowseState>): void {
  const old = states.get(key);
  states.set(key, { ...(old ?? ({} as BrowseState)), ...fields, savedAt: Date.now() });
}

export function saveBrowseScroll(key: string, scrollTop: number): void {
  saveBrowseState(key, { scrollTop });
}

export const getBrowseState = (key: string): BrowseState | null => states.get(key) ?? null;
