// The catalogue Browse tab's state and actions, free of React: loads of catalogue pages (remote) or
// of the full catalogue in memory (local), the debounced search, filters, paging and the state kept
// between visits. The tab renders `state` and calls the actions.
import { isCancellation } from '../../../engine/catalog/AddonCatalogClient';
import type { CatalogAddon, CatalogPage } from '../../../engine/catalog/types';
import type { BrowseState, PaginationMode } from '../BrowsePreferences';
import { BROWSE_PAGE_SIZE, browseQueryKey, isLocalMode, localList, pageSlice, shownList, uniqueById } from '../logic/browseList';
import { remoteSearch, SEARCH_DEBOUNCE_MS, SEARCH_MIN_LENGTH, SEARCH_SPINNER_DELAY_MS } from '../logic/search';
import { remoteOrder } from '../logic/sorting';
import type { CategoryOption } from './browseLookups';
import { serverOptions, type ServerOption } from './serverOptions';

export const APPEND_RETRY_MS = 250;
export const DEFAULT_SORTING = 'installs';

export interface BrowseDeps {
  fetchPage: (expansion: string, page: number, search: string, categories: string[], perPage: number, orderBy: string, order: string, signal?: AbortSignal) => Promise<CatalogPage>;
  searchNested: (params: Record<string, unknown>, signal?: AbortSignal) => Promise<unknown>;
  categories: (expansion: string) => Promise<CategoryOption[]>;
  serverList: (expansion: string) => Promise<unknown[]>;
  showBrowse: () => void;
}

export interface BrowseViewState {
  list: CatalogAddon[];
  page: number;
  totalPages: number;
  search: string;
  results: CatalogAddon[] | null;
  categories: CategoryOption[];
  selectedCategories: string[];
  servers: ServerOption[];
  server: string;
  sorting: string;
  mode: PaginationMode;
  hideInstalled: boolean;
  loading: boolean;
  searching: boolean;
}

export interface BrowseInit {
  expansion: string;
  mode: PaginationMode;
  hideInstalled: boolean;
  fullCatalog: readonly CatalogAddon[];
  installedIds: ReadonlySet<number>;
  // The state of the last visit; ignored when it was kept under another paging mode.
  saved: Partial<BrowseState> | null;
}

export type LoadOutcome = 'aborted' | 'busy' | boolean;

const asStrings = (v: unknown): string[] => (Array.isArray(v) ? v.map(String) : []);
const asAddons = (v: unknown): CatalogAddon[] | null => (Array.isArray(v) ? (v as CatalogAddon[]) : null);

export class BrowseModel {
  state: BrowseViewState;
  // Whether the scroll position of the last visit still belongs to the list shown.
  keepsSavedScroll: boolean;
  // Set by the view: where "scroll to top" goes.
  scrollToTop: () => void = () => undefined;

  private readonly expansion: string;
  private fullCatalog: readonly CatalogAddon[];
  private installedIds: ReadonlySet<number>;
  private readonly listeners = new Set<() => void>();
  private active = false;
  private disposed = false;
  private lastKey: string | null;
  private viewAllSeq: number | null;
  private beforeSearch: { page: number; sorting: string } | null = null;
  private mainLoad: AbortController | null = null;
  private appendLoad: AbortController | null = null;
  private waitingForCatalog = false;
  private waitingToScroll = false;
  private appendFoundNothing = false;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private debounceTimer: ReturnType<typeof setTimeout> | null = null;
  private searchRun: AbortController | null = null;
  private searchSeq = 0;
  private rawServers: unknown[] | null = null;
  private shownCache: { state: BrowseViewState; installed: ReadonlySet<number>; value: { items: CatalogAddon[]; pages: number } } | null = null;

  constructor(
    init: BrowseInit,
    private readonly deps: BrowseDeps,
  ) {
    this.expansion = init.expansion;
    this.fullCatalog = init.fullCatalog;
    this.installedIds = init.installedIds;
    const s = init.saved && init.saved.paginationMode === init.mode ? init.saved : null;
    this.lastKey = s?.queryKey ?? null;
    this.keepsSavedScroll = !!s;
    this.viewAllSeq = s?.viewAllSeq ?? null;
    this.state = {
      list: asAddons(s?.addons) ?? [],
      page: s?.currentPage ?? 1,
      totalPages: s?.totalPages ?? 1,
      search: s?.searchQuery ?? '',
      results: asAddons(s?.searchResults),
      categories: [],
      selectedCategories: asStrings(s?.selectedCategories),
      servers: [],
      server: s?.selectedServer == null ? '' : String(s.selectedServer),
      sorting: s?.selectedSorting || DEFAULT_SORTING,
      mode: init.mode,
      hideInstalled: init.hideInstalled,
      loading: false,
      searching: false,
    };
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getState = (): BrowseViewState => this.state;

  private set(patch: Partial<BrowseViewState>): void {
    if (this.disposed) return;
    this.state = { ...this.state, ...patch };
    for (const l of this.listeners) l();
  }

  // --- life cycle ---

  start(): void {
    if (this.active) return;
    this.active = true;
    this.disposed = false;
    this.deps
      .categories(this.expansion)
      .then((categories) => this.set({ categories }))
      .catch((error) => console.warn('[Kestrova] Categories failed:', error));
    this.deps
      .serverList(this.expansion)
      .then((raw) => {
        this.rawServers = raw;
        this.refreshServers();
      })
      .catch((error) => console.warn('[Kestrova] Server list failed:', error));
    this.sync();
    // A search the tab stopped before it answered (or a kept one without its results) runs now:
    // otherwise the field would show it over the unfiltered list.
    if (this.state.search && !this.state.results) void this.runSearch(this.state.search);
  }

  dispose(): void {
    this.active = false;
    this.abortLoads();
    this.cancelSearch();
    if (this.retryTimer) clearTimeout(this.retryTimer);
    this.retryTimer = null;
    this.set({ loading: false, searching: false });
    this.disposed = true;
  }

  // What is kept for the next visit of this server and expansion.
  snapshot(): Partial<BrowseState> {
    const s = this.state;
    return {
      addons: s.list,
      currentPage: s.page,
      totalPages: s.totalPages,
      searchQuery: s.search,
      searchResults: s.results,
      selectedCategories: s.selectedCategories,
      selectedServer: s.server,
      selectedSorting: s.sorting,
      queryKey: this.lastKey,
      paginationMode: s.mode,
      ...(this.viewAllSeq !== null ? { viewAllSeq: this.viewAllSeq } : {}),
    };
  }

  setCatalog(fullCatalog: readonly CatalogAddon[], installedIds: ReadonlySet<number>): void {
    const catalogChanged = fullCatalog !== this.fullCatalog;
    this.installedIds = installedIds;
    if (!catalogChanged) return;
    const arrived = this.fullCatalog.length === 0 && fullCatalog.length > 0;
    this.fullCatalog = fullCatalog;
    this.refreshServers();
    // Later copies (each rescan hands one over) leave the list shown alone.
    if (arrived && (this.waitingForCatalog || this.isLocal())) this.sync(true);
  }

  // --- derived ---

  get serverOption(): ServerOption | null {
    return this.state.servers.find((s) => s.value === this.state.server) ?? null;
  }

  queryKey(): string {
    const s = this.state;
    return browseQueryKey({ expansion: this.expansion, sorting: s.sorting, categoryIds: s.selectedCategories, serverId: s.server, hideInstalled: s.hideInstalled, paginationMode: s.mode });
  }

  // The cards shown and the number of pages, search results paged in memory.
  shown(installedIds: ReadonlySet<number> = this.installedIds): { items: CatalogAddon[]; pages: number } {
    const c = this.shownCache;
    if (c && c.state === this.state && c.installed === installedIds) return c.value;
    const s = this.state;
    let items = shownList(s.results ?? s.list, { hideInstalled: s.hideInstalled, installedIds, sorting: s.sorting });
    let pages = s.totalPages;
    if (s.results) {
      pages = Math.max(1, Math.ceil(items.length / BROWSE_PAGE_SIZE));
      items = s.mode === 'pages' ? pageSlice(items, s.page).data : items.slice(0, s.page * BROWSE_PAGE_SIZE);
    }
    const value = { items, pages };
    this.shownCache = { state: this.state, installed: installedIds, value };
    return value;
  }

  private isLocal(): boolean {
    const s = this.state;
    return isLocalMode({ categoryCount: s.selectedCategories.length, hasServer: !!this.serverOption, sorting: s.sorting, hideInstalled: s.hideInstalled, fullLoaded: this.fullCatalog.length > 0 });
  }

  private refreshServers(): void {
    if (!this.rawServers || this.fullCatalog.length === 0) return;
    const hadServer = !!this.serverOption;
    this.set({ servers: serverOptions(this.rawServers, this.expansion, new Set(this.fullCatalog.map((a) => a.id))) });
    // A kept server filter only takes effect once its option is known.
    if (!hadServer && this.serverOption) this.sync(true);
  }

  // --- loading ---

  // Loads the list for the current filters unless the list already shown fits them.
  private sync(force = false): void {
    const s = this.state;
    if (!this.active || !this.expansion || s.search) return;
    const key = this.queryKey();
    const unchanged = this.lastKey === key;
    if (!force && s.mode === 'infinite' && unchanged && s.list.length > 0 && !(s.page > 1 && s.list.length <= BROWSE_PAGE_SIZE)) return;
    this.lastKey = key;
    this.appendFoundNothing = false;
    void this.load(s.mode === 'infinite' ? 1 : s.page, { scrollToTop: (!unchanged && s.mode === 'infinite') || this.waitingToScroll });
  }

  private abortLoads(): void {
    this.mainLoad?.abort();
    this.appendLoad?.abort();
    this.mainLoad = null;
    this.appendLoad = null;
  }

  async load(target: number, o: { scrollToTop?: boolean; append?: boolean } = {}): Promise<LoadOutcome> {
    const append = !!o.append;
    if (append && this.mainLoad) return 'busy';
    const controller = new AbortController();
    if (append) {
      this.appendLoad?.abort();
      this.appendLoad = controller;
    } else {
      this.abortLoads();
      this.mainLoad = controller;
    }
    this.waitingForCatalog = false;
    this.waitingToScroll = false;
    this.set({ loading: true });
    const s = this.state;
    const apply = (data: CatalogAddon[], page: number, totalPages: number) => {
      if (append && data.length === 0) this.appendFoundNothing = true;
      this.set({ list: append ? uniqueById([...this.state.list, ...data]) : data, page, totalPages });
      if (o.scrollToTop && !append) this.scrollToTop();
    };
    try {
      if (this.isLocal()) {
        // Local filters work on the full catalogue; the load runs again when it arrives.
        if (this.fullCatalog.length === 0) {
          this.waitingForCatalog = true;
          this.waitingToScroll = !!o.scrollToTop && !append;
          return false;
        }
        const all = localList(this.fullCatalog, {
          search: '',
          categoryLabels: s.categories.filter((c) => s.selectedCategories.includes(c.value)).map((c) => c.label),
          serverLinkedIds: this.serverOption?.linked ?? null,
          sorting: s.sorting,
          hideInstalled: s.hideInstalled,
          installedIds: this.installedIds,
        });
        const slice = pageSlice(all, target);
        apply(append && slice.page < target ? [] : slice.data, slice.page, slice.totalPages);
        return true;
      }
      const order = remoteOrder(s.sorting);
      const answer = await this.deps.fetchPage(this.expansion, target, '', s.selectedCategories, BROWSE_PAGE_SIZE, order.orderBy, order.order, controller.signal);
      if (controller.signal.aborted) return 'aborted';
      apply(Array.isArray(answer.data) ? answer.data : [], target, answer.totalPages);
      return true;
    } catch (error) {
      if (isCancellation(error) || controller.signal.aborted) return 'aborted';
      console.error('[Kestrova] Browse load failed:', error);
      if (!append) this.set({ list: [], totalPages: 1 });
      return false;
    } finally {
      if (this.mainLoad === controller) this.mainLoad = null;
      if (this.appendLoad === controller) this.appendLoad = null;
      this.set({ loading: this.waitingForCatalog || !!this.mainLoad || !!this.appendLoad });
    }
  }

  // Infinite scrolling: the next page, or the next slice of search results.
  loadNext = (): void => {
    const s = this.state;
    if (!this.active || s.page >= this.shown().pages || this.appendFoundNothing) return;
    if (s.results) return this.set({ page: s.page + 1 });
    if (this.mainLoad || this.appendLoad) return this.retryLater();
    void this.load(s.page + 1, { append: true }).then((outcome) => outcome === 'busy' && this.retryLater());
  };

  private retryLater(): void {
    if (this.retryTimer) return;
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      this.loadNext();
    }, APPEND_RETRY_MS);
  }

  goTo(n: number): void {
    const target = Math.min(Math.max(1, Math.floor(n) || 1), this.shown().pages);
    if (this.state.results) this.set({ page: target });
    else void this.load(target, { scrollToTop: true });
    this.scrollToTop();
  }

  // --- search ---

  setSearch(text: string): void {
    this.abortLoads();
    this.cancelSearch();
    const previous = this.state.search;
    if (!previous && text) this.beforeSearch = { page: this.state.page, sorting: this.state.sorting };
    if (!text) {
      const before = this.beforeSearch;
      this.beforeSearch = null;
      this.lastKey = null;
      this.set({ search: '', results: null, page: this.state.mode === 'infinite' ? 1 : (before?.page ?? 1), sorting: before?.sorting ?? this.state.sorting });
      this.sync();
      return;
    }
    this.set({ search: text });
    this.debounceTimer = setTimeout(() => {
      this.debounceTimer = null;
      void this.runSearch(text);
    }, SEARCH_DEBOUNCE_MS);
    this.scrollToTop();
  }

  // Drops the pending search and the one in flight; an answer that still arrives is ignored.
  private cancelSearch(): void {
    if (this.debounceTimer) clearTimeout(this.debounceTimer);
    this.debounceTimer = null;
    this.searchRun?.abort();
    this.searchRun = null;
    this.searchSeq++;
    if (this.state.searching) this.set({ searching: false });
  }

  private async runSearch(text: string): Promise<void> {
    if (text.trim().length < SEARCH_MIN_LENGTH) return;
    const controller = new AbortController();
    this.searchRun = controller;
    const seq = ++this.searchSeq;
    const current = () => seq === this.searchSeq && !controller.signal.aborted && !this.disposed;
    const spinner = setTimeout(() => current() && this.set({ searching: true }), SEARCH_SPINNER_DELAY_MS);
    const s = this.state;
    try {
      let found: CatalogAddon[];
      const linked = this.serverOption?.linked ?? null;
      if (linked && this.fullCatalog.length > 0) {
        const categoryLabels = s.categories.filter((c) => s.selectedCategories.includes(c.value)).map((c) => c.label);
        found = localList(this.fullCatalog, { search: text, categoryLabels, serverLinkedIds: linked, sorting: DEFAULT_SORTING, hideInstalled: false, installedIds: new Set() });
      } else {
        found = await remoteSearch({ text, expansion: this.expansion, categoryIds: s.selectedCategories, fullCatalog: this.fullCatalog, ask: this.deps.searchNested, signal: controller.signal });
      }
      if (!current()) return;
      this.set({ results: found, page: 1 });
      this.deps.showBrowse();
    } catch (error) {
      if (!current() || isCancellation(error)) return;
      console.error('[Kestrova] Search failed:', error);
      this.set({ results: [] });
    } finally {
      clearTimeout(spinner);
      if (seq === this.searchSeq) {
        this.searchRun = null;
        this.set({ searching: false });
      }
    }
  }

  // --- filters ---

  private clearSearchQuietly(): void {
    this.cancelSearch();
    this.beforeSearch = null;
    this.set({ search: '', results: null });
  }

  setCategory(value: string, on: boolean): void {
    const old = this.state.selectedCategories;
    const selectedCategories = on ? (old.includes(value) ? old : [...old, value]) : old.filter((x) => x !== value);
    this.clearSearchQuietly();
    this.set({ selectedCategories, page: 1 });
    this.sync();
  }

  setSorting(sorting: string): void {
    if (this.beforeSearch) this.beforeSearch.sorting = sorting;
    this.set({ sorting, page: 1 });
    this.sync();
  }

  setServer(server: string): void {
    this.set({ server, page: 1 });
    this.sync();
  }

  clearFilters(): void {
    this.set({ selectedCategories: [], server: '', page: 1 });
    this.sync();
  }

  setHideInstalled(on: boolean): void {
    this.set({ hideInstalled: on });
    this.sync();
  }

  setMode(mode: PaginationMode): void {
    this.abortLoads();
    this.lastKey = null;
    this.set({ mode, list: [], page: 1 });
    this.sync();
  }

  // "View All" of a Discover section, applied once per request: the same request seen again on a
  // later visit keeps the state restored from that visit.
  applyViewAll(request: { sorting: string; seq: number } | null | undefined): void {
    if (!request || request.seq === this.viewAllSeq) return;
    this.viewAllSeq = request.seq;
    this.keepsSavedScroll = false;
    this.lastKey = null;
    this.clearSearchQuietly();
    this.set({ sorting: request.sorting, selectedCategories: [], server: '', page: 1 });
    this.sync();
  }
}
