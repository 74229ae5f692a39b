import debounce from 'lodash/debounce';
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { fetchCatalogPage, isCancellation, type CatalogAddon } from '../../engine/catalog';
import * as Prefs from './BrowsePreferences';
import BackToTop from './components/BackToTop';
import { restoreScroll, throttledSaver, watchScrollArea } from './browseScroll';
import { fetchCategories, fetchServerPage, searchNested } from './backend';
import { AddonCard } from './components/AddonCard';
import { BROWSE_PAGE_SIZE, browseQueryKey, isLocalMode, localList, pageSlice, shownList } from './logic/browseList';
import { BrowseResults } from './components/BrowseResults';
import { remoteSearch, SEARCH_DEBOUNCE_MS, SEARCH_MIN_LENGTH, SEARCH_SPINNER_DELAY_MS } from './logic/search';
import { SORT_OPTIONS, isTitleSort, remoteOrder } from './logic/sorting';
import type { Tr } from './text';

export interface BrowseTabProps {
  expansion: string;
  serverId: string;
  active: boolean;
  fullCatalog: CatalogAddon[];
  installedIds: ReadonlySet<number>;
  installingIds: ReadonlyMap<number, { step?: string; progress?: number }>;
  locked: boolean;
  authorOf: (addon: CatalogAddon) => string;
  avatarOf?: (addon: CatalogAddon) => string;
  tr: Tr;
  onInstall: (addon: CatalogAddon, e: MouseEvent) => void;
  onOpen: (addon: CatalogAddon) => void;
  onContextMenu: (addon: CatalogAddon, e: MouseEvent) => void;
  requestedSorting: { sorting: string; seq: number } | null;
  // A search asked for from outside the tab (the server page's search field); handed back once applied.
  searchRequest?: { query: string } | null;
  onSearchRequestDone?: () => void;
  onShowBrowse: () => void;
}

interface ServerOption {
  value: string;
  label: string;
  linked: Set<number>;
}

async function loadServers(expansion: string, catalogIds: Set<number>): Promise<ServerOption[]> {
  const raw: unknown[] = [];
  for (let page = 1, total = 1; page <= total; page++) {
    let got: { data: unknown[]; totalPages: number } | null = null;
    for (let attempt = 0; attempt < 3 && !got; attempt++) {
      try {
        got = await fetchServerPage(page);
      } catch {
        if (attempt < 2) await new Promise((r) => setTimeout(r, 1000));
      }
    }
    if (!got) {
      console.warn('[Kestrova] Server list incomplete; using the pages loaded.');
      break;
    }
    raw.push(...got.data);
    total = got.totalPages;
  }
  const exp = expansion.toLowerCase();
  const out: ServerOption[] = [];
  for (const s of raw as Array<Record<string, any>>) {
    const meta = s?.['meta_box'] ?? {};
    const realms = Array.isArray(meta['server_realms']) ? meta['server_realms'] : [];
    const fits = realms.some((r: any) => {
      const e = String(r?.['realm_expansion'] ?? '').toLowerCase();
      return e === exp || (exp === 'cata' && e === 'cataclysm');
    });
    const linked = new Set(String(meta['server_linked_addons'] ?? '').split(',').map((x) => Number.parseInt(x.trim(), 10)).filter((n) => catalogIds.has(n)));
    if (!fits || linked.size === 0) continue;
    out.push({ value: String(s['id']), label: String(s?.['title']?.['rendered'] ?? `Server ${s['id']}`), linked });
  }
  return out;
}

const APPEND_RETRY_MS = 250;
const NEAR_END_PX = 1000;
const BACK_TO_TOP_AFTER_PX = 240;

export default function BrowseTab(p: BrowseTabProps) {
  const { tr } = p;
  const stateKey = Prefs.browseStateKey(p.serverId, p.expansion);
  const saved = Prefs.getBrowseState(stateKey);
  const [mode, setMode] = useState<Prefs.PaginationMode>(Prefs.getBrowsePaginationMode);
  const reuse = saved && saved.paginationMode === mode ? saved : null;
  const [view, setView] = useState<Prefs.BrowseViewMode>(Prefs.getBrowseViewMode);
  const [hideInstalled, setHide] = useState(Prefs.getHideInstalled);
  const [list, setList] = useState<CatalogAddon[]>((reuse?.addons as CatalogAddon[]) ?? []);
  const [page, setPage] = useState(reuse?.currentPage ?? 1);
  const [totalPages, setTotalPages] = useState(reuse?.totalPages ?? 1);
  const [search, setSearch] = useState(reuse?.searchQuery ?? '');
  const [results, setResults] = useState<CatalogAddon[] | null>((reuse?.searchResults as CatalogAddon[] | null) ?? null);
  const [categories, setCategories] = useState<Array<{ value: string; label: string }>>([]);
  const [selectedCats, setSelectedCats] = useState<string[]>((reuse?.selectedCategories as string[]) ?? []);
  const [servers, setServers] = useState<ServerOption[]>([]);
  const [server, setServer] = useState<string>(String(reuse?.selectedServer ?? ''));
  const [sorting, setSorting] = useState(reuse?.selectedSorting ?? 'installs');
  const [loading, setLoading] = useState(false);
  const [searching, setSearching] = useState(false);
  const [filtersOpen, setFiltersOpen] = useState(false);
  const abort = useRef<AbortController | null>(null);
  const appendEmpty = useRef(false);
  const beforeSearch = useRef<{ page: number } | null>(null);
  const rootRef = useRef<HTMLDivElement | null>(null);
  const sentinel = useRef<HTMLDivElement | null>(null);
  // undefined while the scroll area is still being looked up; null when the document scrolls.
  const [scrollArea, setScrollArea] = useState<HTMLElement | null | undefined>(undefined);
  const restoreTop = useRef(reuse?.scrollTop ?? 0);
  const scrollRef = useRef<HTMLElement | null>(null);
  scrollRef.current = scrollArea ?? (document.scrollingElement as HTMLElement | null);
  const lastScrollTop = useRef(reuse?.scrollTop ?? 0);
  const [showTop, setShowTop] = useState(false);

  const fullLoaded = p.fullCatalog.length > 0;
  const serverOption = servers.find((s) => s.value === server) ?? null;
  const catLabels = categories.filter((c) => selectedCats.includes(c.value)).map((c) => c.label);
  const local = isLocalMode({ categoryCount: selectedCats.length, hasServer: !!serverOption, sorting, hideInstalled, fullLoaded });

  useEffect(() => {
    let live = true;
    fetchCategories(p.expansion)
      .then((c) => live && setCategories(c))
      .catch((e) => console.warn('[Kestrova] Categories failed:', e));
    return () => {
      live = false;
    };
  }, [p.expansion]);

  useEffect(() => {
    if (!fullLoaded) return;
    let live = true;
    loadServers(p.expansion, new Set(p.fullCatalog.map((a) => a.id)))
      .then((s) => live && setServers(s))
      .catch(() => live && setServers([]));
    return () => {
      live = false;
    };
  }, [p.expansion, fullLoaded, p.fullCatalog]);

  const load = useCallback(
    async (target: number, append: boolean): Promise<'aborted' | 'busy' | boolean> => {
      if (append && loading) return 'busy';
      abort.current?.abort();
      const controller = new AbortController();
      abort.current = controller;
      setLoading(true);
      try {
        if (local) {
          if (isTitleSort(sorting) && !fullLoaded) return false;
          const all = localList(p.fullCatalog, { search: '', categoryLabels: catLabels, serverLinkedIds: serverOption?.linked ?? null, sorting, hideInstalled, installedIds: p.installedIds });
          const slice = pageSlice(all, target);
          setTotalPages(slice.totalPages);
          setPage(slice.page);
          setList((old) => (append ? [...old, ...slice.data.filter((a) => !old.some((o) => o.id === a.id))] : slice.data));
          if (append && slice.page < target) appendEmpty.current = true;
          return true;
        }
        const order = remoteOrder(sorting);
        const answer = await fetchCatalogPage(p.expansion, target, '', selectedCats, BROWSE_PAGE_SIZE, order.orderBy, order.order, controller.signal);
        if (controller.signal.aborted) return 'aborted';
        setTotalPages(answer.totalPages);
        setPage(target);
        if (append && answer.data.length === 0) appendEmpty.current = true;
        setList((old) => (append ? [...old, ...answer.data.filter((a) => !old.some((o) => o.id === a.id))] : answer.data));
        if (!append) scrollRef.current?.scrollTo?.({ top: 0 });
        return true;
      } catch (error) {
        if (isCancellation(error)) return 'aborted';
        console.error('[Kestrova] Browse load failed:', error);
        if (!append) (setList([]), setTotalPages(1));
        return false;
      } finally {
        if (abort.current === controller) setLoading(false);
      }
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [local, sorting, fullLoaded, p.fullCatalog, p.expansion, selectedCats.join(','), serverOption, hideInstalled, p.installedIds, loading],
  );

  const queryKey = browseQueryKey({ expansion: p.expansion, sorting, categoryIds: selectedCats, serverId: server, hideInstalled, paginationMode: mode });
  const lastKey = useRef<string | null>(reuse?.queryKey ?? null);
  useEffect(() => {
    if (!p.active || !p.expansion || search) return;
    if (mode === 'infinite' && lastKey.current === queryKey && list.length > 0) return;
    lastKey.current = queryKey;
    appendEmpty.current = false;
    void load(mode === 'infinite' ? 1 : page, false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [p.active, p.expansion, queryKey, fullLoaded]);

  useEffect(() => {
    const onMode = (e: Event) => {
      setMode(Prefs.normalizePaginationMode((e as CustomEvent).detail?.mode));
      setList([]);
      setPage(1);
      lastKey.current = null;
    };
    window.addEventListener(Prefs.PAGINATION_MODE_EVENT, onMode);
    return () => window.removeEventListener(Prefs.PAGINATION_MODE_EVENT, onMode);
  }, []);

  useEffect(() => {
    if (!p.requestedSorting) return;
    setSorting(p.requestedSorting.sorting);
    setSelectedCats([]);
    setServer('');
    setSearch('');
    setResults(null);
    setPage(1);
  }, [p.requestedSorting]);

  const runSearch = useMemo(
    () =>
      debounce(async (text: string, cats: string[], linked: Set<number> | null) => {
        if (text.trim().length < SEARCH_MIN_LENGTH) return;
        const spinner = setTimeout(() => setSearching(true), SEARCH_SPINNER_DELAY_MS);
        try {
          let found: CatalogAddon[];
          if (linked && p.fullCatalog.length > 0) {
            found = localList(p.fullCatalog, { search: text, categoryLabels: categories.filter((c) => cats.includes(c.value)).map((c) => c.label), serverLinkedIds: linked, sorting: 'installs', hideInstalled: false, installedIds: new Set() });
          } else {
            found = await remoteSearch({ text, expansion: p.expansion, categoryIds: cats, fullCatalog: p.fullCatalog, ask: (params) => searchNested(params) });
          }
          setResults(found);
          setPage(1);
          p.onShowBrowse();
        } catch (error) {
          console.error('[Kestrova] Search failed:', error);
          setResults([]);
        } finally {
          clearTimeout(spinner);
          setSearching(false);
        }
      }, SEARCH_DEBOUNCE_MS),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [p.expansion, p.fullCatalog, categories],
  );
  useEffect(() => () => runSearch.cancel(), [runSearch]);

  const changeSearch = useCallback(
    (text: string) => {
      abort.current?.abort();
      setSearch((old) => {
        if (!old && text) beforeSearch.current = { page };
        return text;
      });
      if (!text) {
        runSearch.cancel();
        setResults(null);
        lastKey.current = null;
        setPage(mode === 'infinite' ? 1 : (beforeSearch.current?.page ?? 1));
        return;
      }
      void runSearch(text, selectedCats, serverOption?.linked ?? null);
      scrollRef.current?.scrollTo?.({ top: 0 });
    },
    [runSearch, selectedCats, serverOption, page, mode],
  );

  useEffect(() => {
    if (!p.searchRequest) return;
    changeSearch(p.searchRequest.query);
    p.onSearchRequestDone?.();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [p.searchRequest]);

  // The state is kept for the next visit only when the tab is left (the tab is keyed by server and expansion).
  const snapshot = useRef<() => Partial<Prefs.BrowseState>>(() => ({}));
  snapshot.current = () => ({
    addons: list,
    currentPage: page,
    totalPages,
    searchQuery: search,
    searchResults: results,
    selectedCategories: selectedCats,
    selectedServer: server,
    selectedSorting: sorting,
    scrollTop: lastScrollTop.current,
    queryKey: lastKey.current,
    paginationMode: mode,
  });
  useEffect(() => () => Prefs.saveBrowseState(stateKey, snapshot.current()), [stateKey]);

  useEffect(() => watchScrollArea(() => rootRef.current, setScrollArea), []);
  useEffect(() => {
    const area = scrollRef.current;
    if (scrollArea === undefined || !area) return;
    const saver = throttledSaver((top) => Prefs.saveBrowseScroll(stateKey, top));
    const onScroll = () => {
      lastScrollTop.current = area.scrollTop;
      setShowTop(area.scrollTop > BACK_TO_TOP_AFTER_PX);
      saver.push(area.scrollTop);
    };
    const target: HTMLElement | Window = area === document.scrollingElement ? window : area;
    target.addEventListener('scroll', onScroll, { passive: true });
    const top = restoreTop.current;
    restoreTop.current = 0;
    const stopRestore = top > 0 ? restoreScroll(area, top, () => !!rootRef.current?.isConnected) : () => undefined;
    return () => {
      target.removeEventListener('scroll', onScroll);
      saver.cancel();
      stopRestore();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scrollArea, stateKey]);

  const source = results ?? list;
  let visible = shownList(source, { hideInstalled, installedIds: p.installedIds, sorting });
  let pages = totalPages;
  if (results) {
    const slice = mode === 'pages' ? pageSlice(visible, page) : { data: visible.slice(0, page * BROWSE_PAGE_SIZE), totalPages: Math.max(1, Math.ceil(visible.length / BROWSE_PAGE_SIZE)) };
    visible = slice.data;
    pages = slice.totalPages;
  }

  // While another load runs, the next page is asked for again 250 ms later with the state of then.
  const loadNextRef = useRef<() => void>(() => undefined);
  const retry = useRef<ReturnType<typeof setTimeout> | null>(null);
  const retryLater = () => {
    if (retry.current) return;
    retry.current = setTimeout(() => {
      retry.current = null;
      loadNextRef.current();
    }, APPEND_RETRY_MS);
  };
  const loadNext = useCallback(() => {
    if (page >= pages || appendEmpty.current) return;
    if (results) return setPage((x) => x + 1);
    if (loading) return retryLater();
    void load(page + 1, true).then((outcome) => outcome === 'busy' && retryLater());
  }, [page, pages, results, loading, load]);
  loadNextRef.current = loadNext;
  useEffect(() => () => void (retry.current && clearTimeout(retry.current)), []);

  useEffect(() => {
    if (mode !== 'infinite' || !sentinel.current || typeof IntersectionObserver === 'undefined') return;
    const root = scrollArea && scrollArea !== document.scrollingElement ? scrollArea : null;
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && loadNextRef.current(), { root, rootMargin: '0px 0px 1000px 0px' });
    observer.observe(sentinel.current);
    return () => observer.disconnect();
  }, [mode, scrollArea]);

  // The observer only reports crossings; a list that grew but still ends near the bottom is caught here.
  useEffect(() => {
    const area = scrollRef.current;
    if (mode !== 'infinite' || !sentinel.current || !area || area.clientHeight === 0) return;
    const bottom = area === document.scrollingElement ? window.innerHeight : area.getBoundingClientRect().bottom;
    if (sentinel.current.getBoundingClientRect().top - bottom <= NEAR_END_PX) loadNextRef.current();
  });

  const goTo = (n: number) => {
    const target = Math.min(Math.max(1, n), pages);
    if (results) setPage(target);
    else void load(target, false);
    scrollRef.current?.scrollTo?.({ top: 0 });
  };

  const card = (addon: CatalogAddon) => (
    <AddonCard
      key={addon.id}
      addon={addon}
      view={view}
      installed={p.installedIds.has(addon.id)}
      installing={p.installingIds.get(addon.id) ?? null}
      locked={p.locked}
      author={p.authorOf(addon)}
      {...(p.avatarOf ? { avatar: p.avatarOf(addon) } : {})}
      serverBadge={servers.find((s) => s.linked.has(addon.id))?.label ?? null}
      tr={tr}
      onInstall={p.onInstall}
      onOpen={p.onOpen}
      onContextMenu={p.onContextMenu}
    />
  );

  return (
    <div className="browse-tab" ref={rootRef}>
      <div className="browse-toolbar d-flex gap-2 align-items-center">
        <input
          type="search"
          className="form-control browse-search"
          placeholder={tr('addons.searchPlaceholder', 'Search addons...')}
          aria-label={tr('addons.searchPlaceholder', 'Search addons...')}
          value={search}
          onChange={(e) => changeSearch(e.target.value)}
        />
        {searching && <span className="spinner-border spinner-border-sm" role="status" />}
        <button type="button" className="btn btn-sm btn-outline-light" onClick={() => setFiltersOpen((o) => !o)}>
          <i className="bi bi-funnel" /> {tr('addons.filters', 'Filters')}
        </button>
        <div className="btn-group" role="group" aria-label="View">
          {(['default', 'simple', 'grid'] as const).map((v) => (
            <button
              key={v}
              type="button"
              className={`btn btn-sm ${view === v ? 'btn-primary' : 'btn-outline-secondary'}`}
              aria-pressed={view === v}
              onClick={() => (setView(v), Prefs.setBrowseViewMode(v))}
            >
              {tr(`addons.view.${v}`, v[0]!.toUpperCase() + v.slice(1))}
            </button>
          ))}
        </div>
        <label className="form-check form-switch mb-0">
          <input type="checkbox" className="form-check-input" checked={hideInstalled} onChange={(e) => (setHide(e.target.checked), Prefs.setHideInstalled(e.target.checked))} />
          <span className="form-check-label">{tr('addons.hideInstalled', 'Hide installed')}</span>
        </label>
      </div>
      {filtersOpen && (
        <div className="browse-filters">
          <label>
            {tr('addons.sortBy', 'Sort by')}
            <select className="form-select form-select-sm" value={sorting} onChange={(e) => (setSorting(e.target.value), setPage(1))}>
              {SORT_OPTIONS.map((o) => (
                <option key={o.value} value={o.value}>
                  {tr(o.key, o.label)}
                </option>
              ))}
            </select>
          </label>
          <label>
            {tr('addons.serverAddons', 'Server Addons')}
            <select className="form-select form-select-sm" value={server} onChange={(e) => (setServer(e.target.value), setPage(1))}>
              <option value="">—</option>
              {servers.map((s) => (
                <option key={s.value} value={s.value}>
                  {s.label}
                </option>
              ))}
            </select>
          </label>
          <fieldset>
            <legend>{tr('addons.categories', 'Categories')}</legend>
            {categories.length === 0 && <small>{tr('addons.noCategories', 'No categories available')}</small>}
            {categories.map((c) => (
              <label key={c.value} className="form-check">
                <input
                  type="checkbox"
                  className="form-check-input"
                  checked={selectedCats.includes(c.value)}
                  onChange={(e) => {
                    setSelectedCats((old) => (e.target.checked ? [...old, c.value] : old.filter((x) => x !== c.value)));
                    setSearch('');
                    setResults(null);
                    setPage(1);
                  }}
                />
                <span className="form-check-label">{c.label}</span>
              </label>
            ))}
          </fieldset>
        </div>
      )}
      {(selectedCats.length > 0 || serverOption) && (
        <div className="browse-pills">
          {serverOption && (
            <button type="button" className="badge text-bg-info" onClick={() => setServer('')}>
              {serverOption.label} ×
            </button>
          )}
          {categories
            .filter((c) => selectedCats.includes(c.value))
            .map((c) => (
              <button key={c.value} type="button" className="badge text-bg-secondary" onClick={() => setSelectedCats((o) => o.filter((x) => x !== c.value))}>
                {c.label} ×
              </button>
            ))}
          <button type="button" className="btn btn-link btn-sm" onClick={() => (setSelectedCats([]), setServer(''), setPage(1))}>
            {tr('addons.clearAllFilters', 'Clear all')}
          </button>
        </div>
      )}
      <BrowseResults
        items={visible}
        card={card}
        view={view}
        loading={loading}
        empty={list.length === 0}
        mode={mode}
        sentinel={sentinel}
        page={page}
        pages={pages}
        goTo={goTo}
        tr={tr}
      />
      {showTop && scrollRef.current && <BackToTop area={scrollRef.current} label={tr('addons.scrollToTop', 'Scroll to top')} />}
    </div>
  );
}
