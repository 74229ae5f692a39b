// The CurseForge browser of classic clients: search, categories, sorting, three views, hide-installed
// and the two paging modes, with its state kept per server between visits.
import debounce from 'lodash/debounce';
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import type { ShowToast } from '../../app/toasts/Toasts';
import { AppSelect } from '../../components/AppSelect';
import { curseForgeService, isClassicExpansion, searchClassicAddons, slotKeyOf, type CurseForgeMod, type InstalledClassicMap } from '../../engine/classic';
import type { CatalogAddon } from '../../engine/catalog/types';
import * as Prefs from '../addons/BrowsePreferences';
import { restoreScroll, watchScrollArea } from '../addons/browseScroll';
import { AddonCard } from '../addons/components/AddonCard';
import BackToTop from '../addons/components/BackToTop';
import { BrowseResults } from '../addons/components/BrowseResults';
import type { Tr } from '../addons/text';
import { toBrowseEntry } from './browseEntry';
import { BrowseScrollTracker } from './browseScrollTracker';
import { classicLoadKey } from './classicAddon';
import { categoryOptions, type CategoryOption } from './categories';

export const SEARCH_DEBOUNCE_MS = 500;
const APPEND_RETRY_MS = 250;
const DEFAULT_SORT = 2;
const BACK_TO_TOP_AFTER_PX = 240;

export interface ClassicBrowseTabProps {
  expansion: string;
  serverId: string;
  installed: InstalledClassicMap;
  slots: Record<string, { step?: string; progress?: number }>;
  locked: boolean;
  requestedSearch: { text: string; seq: number } | null;
  tr: Tr;
  toast: ShowToast;
  onInstall: (mod: CurseForgeMod, e: MouseEvent) => void;
  onOpen: (mod: CurseForgeMod) => void;
  onContextMenu: (mod: CurseForgeMod, e: MouseEvent) => void;
}

let categoriesCache: CategoryOption[] | null = null;
export const forgetClassicCategories = () => (categoriesCache = null);

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String((error as { message?: unknown })?.message ?? error));

export default function ClassicBrowseTab(p: ClassicBrowseTabProps) {
  const { tr, expansion } = p;
  const stateKey = Prefs.browseStateKey(p.serverId, expansion);
  const [mode, setMode] = useState<Prefs.PaginationMode>(Prefs.getBrowsePaginationMode);
  const [saved] = useState(() => {
    const s = Prefs.getBrowseState(stateKey);
    return s && s.paginationMode === Prefs.getBrowsePaginationMode() ? s : null;
  });
  const [view, setView] = useState<Prefs.BrowseViewMode>(Prefs.getBrowseViewMode);
  const [hideInstalled, setHide] = useState(Prefs.getHideInstalled);
  const [list, setList] = useState<CurseForgeMod[]>((saved?.addons as CurseForgeMod[]) ?? []);
  const [page, setPage] = useState(saved?.currentPage ?? 1);
  const [totalPages, setTotalPages] = useState(saved?.totalPages ?? 1);
  const [totalCount, setTotalCount] = useState(saved?.totalCount ?? 0);
  const [searchText, setSearchText] = useState(saved?.searchQuery ?? '');
  const [query, setQuery] = useState(saved?.searchQuery ?? '');
  const [categories, setCategories] = useState<CategoryOption[]>(categoriesCache ?? []);
  const [selected, setSelected] = useState<CategoryOption[]>((saved?.selectedCategories as CategoryOption[]) ?? []);
  const [sortField, setSortField] = useState(Number(saved?.selectedSorting) || DEFAULT_SORT);
  const [loading, setLoading] = useState(false);
  const [reloads, setReloads] = useState(0);
  const sortOptions = useMemo(() => curseForgeService.getSortingOptions().map((o) => ({ value: o.value, label: tr(o.key ?? null, o.label) })), [tr]);
  const rootRef = useRef<HTMLDivElement | null>(null);
  const tracker = useRef<BrowseScrollTracker | null>(null);
  const [scrollArea, setScrollArea] = useState<HTMLElement | null>(null);
  const [showTop, setShowTop] = useState(false);
  const sentinel = useRef<HTMLDivElement | null>(null);
  const loadSeq = useRef(0);
  const busy = useRef(false);
  const ended = useRef(false);
  const lastKey = useRef<string | null>(saved?.queryKey ?? null);
  const categoryIds = useMemo(() => selected.map((c) => c.value), [selected]);

  useEffect(() => {
    if (categoriesCache) return;
    let live = true;
    curseForgeService
      .getCategories()
      .then((answer) => {
        categoriesCache = categoryOptions(answer);
        if (live) setCategories(categoriesCache);
      })
      .catch((error) => {
        console.error('[Classic] categories failed:', error);
        p.toast(tr(null, 'Failed to load categories'), 'warning');
      });
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const load = useCallback(
    async (target: number, append: boolean): Promise<boolean> => {
      if (!isClassicExpansion(expansion)) {
        console.warn('[Classic] Browse is only for classic expansions:', expansion);
        return false;
      }
      const seq = ++loadSeq.current;
      busy.current = true;
      setLoading(true);
      try {
        const r = await searchClassicAddons((params) => curseForgeService.searchAddons(params), { expansion, page: target, text: query, categoryIds, sortField });
        if (seq !== loadSeq.current) return false;
        if (r.answered) {
          setList((old) => (append ? [...old, ...r.addons.filter((a) => !old.some((o) => o.id === a.id))] : r.addons));
          setTotalPages(r.totalPages);
          setTotalCount(r.totalCount);
          setPage(target);
        } else if (append) ended.current = true;
        else {
          setList([]);
          setTotalPages(1);
          setTotalCount(0);
          setPage(1);
        }
        if (!append) tracker.current?.toTop();
        return r.answered;
      } catch (error) {
        if (seq !== loadSeq.current) return false;
        p.toast(tr(null, 'Failed to fetch addons: {{message}}', { message: messageOf(error) }), 'danger');
        setList([]);
        setTotalPages(1);
        setTotalCount(0);
        return false;
      } finally {
        if (seq === loadSeq.current) {
          busy.current = false;
          setLoading(false);
        }
      }
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [expansion, query, categoryIds, sortField],
  );

  const key = classicLoadKey({ expansion, sortField, categoryIds, text: query, mode });
  useEffect(() => {
    if (mode === 'infinite' && lastKey.current === key && list.length > 0) return;
    const changed = lastKey.current !== key;
    lastKey.current = key;
    ended.current = false;
    void load(mode === 'infinite' || changed ? 1 : page, false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, reloads]);

  useEffect(() => {
    const onMode = (e: Event) => {
      setMode(Prefs.normalizePaginationMode((e as CustomEvent).detail?.mode));
      setList([]);
      setPage(1);
      lastKey.current = null;
      setReloads((n) => n + 1);
    };
    window.addEventListener(Prefs.PAGINATION_MODE_EVENT, onMode);
    return () => window.removeEventListener(Prefs.PAGINATION_MODE_EVENT, onMode);
  }, []);

  const debouncedQuery = useMemo(() => debounce((text: string) => setQuery(text), SEARCH_DEBOUNCE_MS), []);
  useEffect(() => () => debouncedQuery.cancel(), [debouncedQuery]);
  const changeSearch = useCallback(
    (text: string) => {
      setSearchText(text);
      debouncedQuery(text);
    },
    [debouncedQuery],
  );
  useEffect(() => {
    if (p.requestedSearch) changeSearch(p.requestedSearch.text);
  }, [p.requestedSearch, changeSearch]);

  // The state travels to the next visit of this server.
  const latest = useRef({ list, page, totalPages, totalCount, query, selected, sortField, mode });
  latest.current = { list, page, totalPages, totalCount, query, selected, sortField, mode };
  useEffect(() => {
    return () => {
      const s = latest.current;
      Prefs.saveBrowseState(stateKey, {
        addons: s.list,
        currentPage: s.page,
        totalPages: s.totalPages,
        totalCount: s.totalCount,
        searchQuery: s.query,
        selectedCategories: s.selected,
        selectedSorting: String(s.sortField),
        scrollTop: tracker.current?.lastTop ?? saved?.scrollTop ?? 0,
        queryKey: lastKey.current,
        paginationMode: s.mode,
      });
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [stateKey]);

  const loadNext = useRef<() => void>(() => undefined);
  const retry = useRef<ReturnType<typeof setTimeout> | null>(null);
  loadNext.current = () => {
    if (page >= totalPages || ended.current) return;
    if (busy.current) {
      retry.current ??= setTimeout(() => {
        retry.current = null;
        loadNext.current();
      }, APPEND_RETRY_MS);
      return;
    }
    void load(page + 1, true);
  };
  useEffect(() => () => void (retry.current && clearTimeout(retry.current)), []);
  // The tab itself never scrolls: its scrolling ancestor does, and may appear a few frames late.
  useEffect(() => watchScrollArea(() => rootRef.current, (area) => setScrollArea(area ?? (document.scrollingElement as HTMLElement | null))), []);
  const modeRef = useRef(mode);
  modeRef.current = mode;
  useEffect(() => {
    if (!scrollArea) return;
    const t = new BrowseScrollTracker(scrollArea, { end: () => sentinel.current, infinite: () => modeRef.current === 'infinite', onNearEnd: () => loadNext.current(), onScroll: (top) => setShowTop(top > BACK_TO_TOP_AFTER_PX) });
    tracker.current = t;
    const detach = t.attach();
    const top = saved?.scrollTop ?? 0;
    const stopRestore = top > 0 ? restoreScroll(scrollArea, top, () => !!rootRef.current?.isConnected) : () => undefined;
    if (top > 0) t.lastTop = top;
    return () => {
      detach();
      stopRestore();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scrollArea]);
  // A list that grew but still ends near the bottom asks for the next page.
  useEffect(() => {
    if (!loading) tracker.current?.check();
  }, [list.length, loading, mode]);

  const goTo = (n: number) => {
    const target = Math.min(Math.max(1, Math.trunc(n) || 1), totalPages);
    void load(target, false);
  };

  const installedIds = useMemo(() => new Set(Object.values(p.installed).map((a) => Number(a.id))), [p.installed]);
  const visible = hideInstalled ? list.filter((m) => !installedIds.has(Number(m.id))) : list;
  const byId = new Map(list.map((m) => [Number(m.id), m] as const));
  const original = (a: CatalogAddon) => byId.get(Number(a.id)) ?? (a as unknown as CurseForgeMod);

  const card = (mod: CurseForgeMod) => {
    const entry = toBrowseEntry(mod, expansion, p.installed[String(mod.id)]?.localVersion) as unknown as CatalogAddon;
    const authors = Array.isArray(mod.authors) ? mod.authors : [];
    return (
      <AddonCard
        key={mod.id}
        addon={entry}
        view={view}
        installed={installedIds.has(Number(mod.id))}
        installing={p.slots[slotKeyOf(mod.id)] ?? null}
        locked={p.locked}
        author={String(authors[0]?.name ?? mod.author ?? '')}
        tr={tr}
        onInstall={(a, e) => p.onInstall(original(a), e)}
        onOpen={(a) => p.onOpen(original(a))}
        onContextMenu={(a, e) => p.onContextMenu(original(a), e)}
      />
    );
  };

  return (
    <div className="browse-tab classic-browse" ref={rootRef} data-testid="classic-browse">
      <div className="browse-toolbar d-flex gap-2 align-items-center mb-2">
        <input
          type="search"
          className="form-control browse-search"
          placeholder={tr('addons.searchPlaceholder', 'Search addons...')}
          aria-label={tr('addons.searchPlaceholder', 'Search addons...')}
          value={searchText}
          onChange={(e) => changeSearch(e.target.value)}
        />
        <div style={{ minWidth: 240 }}>
          <AppSelect isMulti aria-label={tr('addons.categories', 'Categories')} placeholder={tr('addons.categories', 'Categories')} options={categories} value={selected} onChange={(v) => setSelected([...v])} controlShouldRenderValue={false} />
        </div>
        <div style={{ minWidth: 200 }}>
          <AppSelect aria-label={tr('addons.sortBy', 'Sort by')} options={sortOptions} value={sortOptions.find((o) => o.value === sortField)} onChange={(o) => setSortField(o?.value ?? DEFAULT_SORT)} />
        </div>
        <div className="btn-group" role="group" aria-label={tr('addons.viewMode', 'View')}>
          {(['default', 'simple', 'grid'] as const).map((v) => (
            <button key={v} type="button" className={`btn btn-sm ${view === v ? 'btn-primary' : 'btn-outline-secondary'}`} aria-pressed={view === v} onClick={() => (setView(v), Prefs.setBrowseViewMode(v))}>
              {tr(`addons.view.${v}`, v[0]!.toUpperCase() + v.slice(1))}
            </button>
          ))}
        </div>
        <label className="form-check form-switch mb-0">
          <input type="checkbox" className="form-check-input" checked={hideInstalled} onChange={(e) => (setHide(e.target.checked), Prefs.setHideInstalled(e.target.checked))} />
          <span className="form-check-label">{tr('addons.hideInstalled', 'Hide installed')}</span>
        </label>
      </div>
      {selected.length > 0 && (
        <div className="browse-pills d-flex flex-wrap gap-1 mb-2">
          {selected.map((c) => (
            <button key={c.value} type="button" className="badge text-bg-secondary" onClick={() => setSelected((l) => l.filter((x) => x.value !== c.value))}>
              {c.label} ×
            </button>
          ))}
          <button type="button" className="btn btn-link btn-sm" onClick={() => setSelected([])}>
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
        pages={totalPages}
        goTo={goTo}
        tr={tr}
      />
      {showTop && scrollArea && <BackToTop area={scrollArea} label={tr('addons.scrollToTop', 'Scroll to top')} />}
    </div>
  );
}
