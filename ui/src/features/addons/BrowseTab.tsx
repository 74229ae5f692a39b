import { useEffect, useRef, useState, useSyncExternalStore, type MouseEvent } from 'react';
import { fetchCatalogPage, type CatalogAddon } from '../../engine/catalog';
import * as Prefs from './BrowsePreferences';
import BackToTop from './components/BackToTop';
import { restoreScroll, throttledSaver, watchScrollArea } from './browseScroll';
import { searchNested } from './backend';
import { AddonCard } from './components/AddonCard';
import { BrowseResults } from './components/BrowseResults';
import { BrowseModel } from './browse/BrowseModel';
import { BrowseFilterMenu } from './browse/BrowseFilterMenu';
import { categoriesOf, serverListOf } from './browse/browseLookups';
import { serverBadgeOf } from './browse/serverOptions';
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

const BACK_TO_TOP_AFTER_PX = 240;
const NEAR_END_PX = 1000;
const VIEWS = ['default', 'simple', 'grid'] as const;
const VIEW_ICONS: Record<Prefs.BrowseViewMode, string> = { default: 'bi-view-list', simple: 'bi-table', grid: 'bi-grid-3x3-gap' };

export default function BrowseTab(p: BrowseTabProps) {
  const { tr } = p;
  const stateKey = Prefs.browseStateKey(p.serverId, p.expansion);
  const showBrowse = useRef(p.onShowBrowse);
  showBrowse.current = p.onShowBrowse;
  const [model] = useState(
    () =>
      new BrowseModel(
        {
          expansion: p.expansion,
          mode: Prefs.getBrowsePaginationMode(),
          hideInstalled: Prefs.getHideInstalled(),
          fullCatalog: p.fullCatalog,
          installedIds: p.installedIds,
          saved: Prefs.getBrowseState(stateKey),
        },
        { fetchPage: fetchCatalogPage, searchNested, categories: categoriesOf, serverList: serverListOf, showBrowse: () => showBrowse.current() },
      ),
  );
  const s = useSyncExternalStore(model.subscribe, model.getState);
  const [view, setView] = useState<Prefs.BrowseViewMode>(Prefs.getBrowseViewMode);
  const [filtersOpen, setFiltersOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement | null>(null);
  const sentinel = useRef<HTMLDivElement | null>(null);
  // undefined while the scroll area is still being looked up; null when the document scrolls.
  const [scrollArea, setScrollArea] = useState<HTMLElement | null | undefined>(undefined);
  const scrollRef = useRef<HTMLElement | null>(null);
  scrollRef.current = scrollArea ?? (document.scrollingElement as HTMLElement | null);
  model.scrollToTop = () => scrollRef.current?.scrollTo?.({ top: 0 });
  const lastScrollTop = useRef(model.keepsSavedScroll ? (Prefs.getBrowseState(stateKey)?.scrollTop ?? 0) : 0);
  const [showTop, setShowTop] = useState(false);

  useEffect(() => model.setCatalog(p.fullCatalog, p.installedIds), [model, p.fullCatalog, p.installedIds]);

  // A View All request first, so that the first load already runs with its sorting.
  useEffect(() => model.applyViewAll(p.requestedSorting), [model, p.requestedSorting]);

  useEffect(() => {
    if (!p.active) return;
    model.start();
    return () => {
      model.dispose();
      Prefs.saveBrowseState(stateKey, { ...model.snapshot(), scrollTop: lastScrollTop.current });
    };
  }, [model, p.active, stateKey]);

  useEffect(() => {
    const onMode = (e: Event) => model.setMode(Prefs.normalizePaginationMode((e as CustomEvent).detail?.mode));
    window.addEventListener(Prefs.PAGINATION_MODE_EVENT, onMode);
    return () => window.removeEventListener(Prefs.PAGINATION_MODE_EVENT, onMode);
  }, [model]);

  useEffect(() => {
    if (!p.searchRequest) return;
    model.setSearch(p.searchRequest.query);
    p.onSearchRequestDone?.();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [model, p.searchRequest]);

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
    if (!model.keepsSavedScroll) lastScrollTop.current = area.scrollTop;
    const top = model.keepsSavedScroll ? lastScrollTop.current : 0;
    const stopRestore = top > 0 ? restoreScroll(area, top, () => !!rootRef.current?.isConnected && model.keepsSavedScroll) : () => undefined;
    return () => {
      target.removeEventListener('scroll', onScroll);
      saver.cancel();
      stopRestore();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scrollArea, stateKey]);

  useEffect(() => {
    if (s.mode !== 'infinite' || !sentinel.current || typeof IntersectionObserver === 'undefined') return;
    const root = scrollArea && scrollArea !== document.scrollingElement ? scrollArea : null;
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && model.loadNext(), { root, rootMargin: `0px 0px ${NEAR_END_PX}px 0px` });
    observer.observe(sentinel.current);
    return () => observer.disconnect();
  }, [model, s.mode, scrollArea]);

  // The observer only reports crossings; a list that grew but still ends near the bottom is caught here.
  useEffect(() => {
    const area = scrollRef.current;
    if (s.mode !== 'infinite' || !sentinel.current || !area || area.clientHeight === 0) return;
    const bottom = area === document.scrollingElement ? window.innerHeight : area.getBoundingClientRect().bottom;
    if (sentinel.current.getBoundingClientRect().top - bottom <= NEAR_END_PX) model.loadNext();
  });

  const { items, pages } = model.shown(p.installedIds);
  const serverOption = model.serverOption;
  const selectedCategories = s.categories.filter((c) => s.selectedCategories.includes(c.value));
  const activeFilters = selectedCategories.length + (serverOption ? 1 : 0);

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
      serverBadge={serverBadgeOf(s.servers, addon.id)}
      tr={tr}
      onInstall={p.onInstall}
      onOpen={p.onOpen}
      onContextMenu={p.onContextMenu}
    />
  );

  return (
    <div className="browse-tab" ref={rootRef}>
      <div className="browse-toolbar" role="toolbar" aria-label={tr('serverPage.browseAddons', 'Browse Addons')}>
        <div className="browse-search-box">
          <i className="bi bi-search" aria-hidden="true" />
          <input
            type="search"
            className="form-control browse-search"
            placeholder={tr('addons.searchPlaceholder', 'Search addons...')}
            aria-label={tr('addons.searchPlaceholder', 'Search addons...')}
            value={s.search}
            onChange={(e) => model.setSearch(e.target.value)}
          />
          {s.searching && <span className="spinner-border spinner-border-sm browse-search-spinner" role="status" />}
        </div>
        <button type="button" className={`btn btn-sm browse-tool${filtersOpen ? ' active' : ''}`} aria-expanded={filtersOpen} onClick={() => setFiltersOpen((o) => !o)}>
          <i className="bi bi-funnel" aria-hidden="true" />
          <span className="browse-tool-label">{tr('addons.filters', 'Filters')}</span>
          {activeFilters > 0 && <span className="badge browse-filter-count">{activeFilters}</span>}
        </button>
        <div className="btn-group browse-views" role="group" aria-label={tr('addons.viewMode', 'View')}>
          {VIEWS.map((v) => (
            <button
              key={v}
              type="button"
              className={`btn btn-sm browse-tool${view === v ? ' active' : ''}`}
              aria-pressed={view === v}
              title={tr(`addons.view.${v}`, v[0]!.toUpperCase() + v.slice(1))}
              onClick={() => (setView(v), Prefs.setBrowseViewMode(v))}
            >
              <i className={`bi ${VIEW_ICONS[v]}`} aria-hidden="true" />
              <span className="browse-tool-label">{tr(`addons.view.${v}`, v[0]!.toUpperCase() + v.slice(1))}</span>
            </button>
          ))}
        </div>
        <label className="form-check form-switch browse-hide-installed">
          <input
            type="checkbox"
            className="form-check-input"
            checked={s.hideInstalled}
            onChange={(e) => (Prefs.setHideInstalled(e.target.checked), model.setHideInstalled(e.target.checked))}
          />
          <span className="form-check-label">{tr('addons.hideInstalled', 'Hide installed')}</span>
        </label>
      </div>
      {filtersOpen && (
        <BrowseFilterMenu
          tr={tr}
          sorting={s.sorting}
          onSorting={(v) => model.setSorting(v)}
          servers={s.servers}
          server={s.server}
          onServer={(v) => model.setServer(v)}
          categories={s.categories}
          selected={s.selectedCategories}
          onCategory={(v, on) => model.setCategory(v, on)}
        />
      )}
      {activeFilters > 0 && (
        <div className="browse-pills">
          {serverOption && (
            <button type="button" className="browse-pill browse-pill-server" onClick={() => model.setServer('')}>
              <img src={serverOption.image} alt="" />
              {serverOption.label} <span aria-hidden="true">×</span>
            </button>
          )}
          {selectedCategories.map((c) => (
            <button key={c.value} type="button" className="browse-pill" onClick={() => model.setCategory(c.value, false)}>
              {c.label} <span aria-hidden="true">×</span>
            </button>
          ))}
          <button type="button" className="btn btn-link btn-sm" onClick={() => model.clearFilters()}>
            {tr('addons.clearAllFilters', 'Clear all')}
          </button>
        </div>
      )}
      <BrowseResults
        items={items}
        card={card}
        view={view}
        loading={s.loading}
        empty={s.list.length === 0}
        mode={s.mode}
        sentinel={sentinel}
        page={s.page}
        pages={pages}
        goTo={(n) => model.goTo(n)}
        tr={tr}
      />
      {showTop && scrollRef.current && <BackToTop area={scrollRef.current} label={tr('addons.scrollToTop', 'Scroll to top')} />}
    </div>
  );
}
