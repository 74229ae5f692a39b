import { lazy, Suspense, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { NavLink, useLocation, useNavigate } from 'react-router-dom';
import { useTranslation } from '../../i18n/TranslationProvider';
import type { AppUser } from '../account/user';
import { useDownloads } from '../downloads/DownloadsProvider';
import type { DownloadsTab } from '../downloads/DownloadsModal';
import { serversStore } from '../servers/store/appServersStore';
import { writePinnedServers, type PinnedServer } from '../servers/store/pinnedServers';
import { DEFAULT_IMAGE, type ServerRecord } from '../servers/store/serverRecord';
import { PinDragSession, type Point } from './pinDrag';
import { isRouteActive, loadPinnedList, PINNED_EVENT, pinKey, pinnedRoute, withoutPin } from './pinnedLinks';
import { readSidebarSettings, mergeSidebarSettings, sidebarLayout, SIDEBAR_SETTINGS_EVENT, transitionSeconds } from './sidebarSettings';
import { UpdateEntry } from './UpdateEntry';
import './sidebar.css';

const AddServerModal = lazy(() => import('../servers/dialogs/AddServerModal'));
const UnpinServerModal = lazy(() => import('../servers/dialogs/UnpinServerModal'));
const DownloadsModal = lazy(() => import('../downloads/DownloadsModal'));

export interface SidebarDeps {
  loadServers(user: AppUser): Promise<ServerRecord[]>;
  storage: Storage;
}

const defaultDeps = (): SidebarDeps => ({ loadServers: (user) => serversStore().loadServers(user), storage: window.localStorage });

const SLIDE_MS = 220;
const SLIDE_CLEAR_MS = 240;
const CLICK_SWALLOW_MS = 75;

function DialogSpinner() {
  return (
    <div className="modal-overlay d-flex align-items-center justify-content-center">
      <div className="spinner-border" role="status" />
    </div>
  );
}

function NavItem({ to, icon, label, expanded, end }: { to: string; icon: string; label: string; expanded: boolean; end?: boolean }) {
  return (
    <NavLink
      to={to}
      end={end}
      className={({ isActive }) => `sidenav-item${isActive ? ' active' : ''}`}
      aria-label={label}
      data-tooltip={expanded ? undefined : label}
    >
      <i className={`bi ${icon}`} aria-hidden="true" />
      {expanded && <span className="sidenav-label">{label}</span>}
    </NavLink>
  );
}

interface FloatState {
  entry: PinnedServer;
  width: number;
  height: number;
  offset: Point;
  position: Point;
}

export function Sidebar({ user, deps: givenDeps }: { user: AppUser; deps?: SidebarDeps }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const { activeDownloadsCount } = useDownloads();
  const deps = useMemo(() => givenDeps ?? defaultDeps(), [givenDeps]);

  const [settings, setSettings] = useState(() => readSidebarSettings(deps.storage));
  const [hovered, setHovered] = useState(false);
  const [pinned, setPinned] = useState<PinnedServer[]>([]);
  const [servers, setServers] = useState<ServerRecord[]>([]);
  const [addOpen, setAddOpen] = useState(false);
  const [unpinTarget, setUnpinTarget] = useState<PinnedServer | null>(null);
  const [downloads, setDownloads] = useState<{ show: boolean; tab: DownloadsTab }>({ show: false, tab: 'ongoing' });
  const [dragOrder, setDragOrder] = useState<string[] | null>(null);
  const [float, setFloat] = useState<FloatState | null>(null);

  const session = useRef(new PinDragSession());
  const slots = useRef(new Map<string, HTMLElement>());
  const centres = useRef<Point[]>([]);
  const previousTops = useRef(new Map<string, number>());
  const frame = useRef<number | null>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const swallowClick = useRef(false);
  const skipOwnEvent = useRef(false);
  const pinnedRef = useRef(pinned);
  pinnedRef.current = pinned;
  const detachWindow = useRef<(() => void) | null>(null);

  const layout = sidebarLayout(settings, hovered);
  const transition = transitionSeconds(settings.animationSpeed);

  const later = useCallback((fn: () => void, ms: number) => {
    const id = setTimeout(() => {
      timers.current.delete(id);
      fn();
    }, ms);
    timers.current.add(id);
  }, []);

  useEffect(() => {
    const root = document.documentElement.style;
    root.setProperty('--sidebar-width', `${layout.width}px`);
    root.setProperty('--sidebar-transition', `${transition}s`);
  }, [layout.width, transition]);

  useEffect(() => {
    const onSettings = (event: Event) => setSettings((current) => mergeSidebarSettings(current, (event as CustomEvent).detail));
    const onDownloads = (event: Event) => {
      const tab = (event as CustomEvent).detail?.tab === 'finished' ? 'finished' : 'ongoing';
      setDownloads({ show: true, tab });
    };
    window.addEventListener(SIDEBAR_SETTINGS_EVENT, onSettings);
    window.addEventListener('openDownloadsModal', onDownloads);
    return () => {
      window.removeEventListener(SIDEBAR_SETTINGS_EVENT, onSettings);
      window.removeEventListener('openDownloadsModal', onDownloads);
    };
  }, []);

  const userKey = `${String(user?.id ?? '')}|${user?.isGuest === true}`;
  const reloadPinned = useCallback(async () => {
    const result = await loadPinnedList(user, () => deps.loadServers(user), deps.storage);
    setPinned(result.pinned);
    setServers(result.servers);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [userKey, deps]);

  useEffect(() => {
    void reloadPinned();
    const onPinned = () => {
      if (session.current.dragging) return;
      if (skipOwnEvent.current) {
        skipOwnEvent.current = false;
        return;
      }
      void reloadPinned();
    };
    window.addEventListener(PINNED_EVENT, onPinned);
    return () => window.removeEventListener(PINNED_EVENT, onPinned);
  }, [reloadPinned]);

  useEffect(
    () => () => {
      detachWindow.current?.();
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      for (const id of timers.current) clearTimeout(id);
    },
    [],
  );

  const storePinned = useCallback(
    (list: PinnedServer[]) => {
      setPinned(list);
      writePinnedServers(user, list, deps.storage);
    },
    [user, deps],
  );

  const shown = useMemo(() => {
    if (!dragOrder) return pinned;
    const byKey = new Map(pinned.map((p) => [pinKey(p), p]));
    return dragOrder.map((k) => byKey.get(k)).filter((p): p is PinnedServer => Boolean(p));
  }, [pinned, dragOrder]);

  const measureCentres = useCallback((keys: readonly string[]) => {
    centres.current = keys.map((key) => {
      const rect = slots.current.get(key)?.getBoundingClientRect();
      return rect ? { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 } : { x: Infinity, y: Infinity };
    });
  }, []);

  // Slots that moved slide from their old place to the new one.
  useLayoutEffect(() => {
    if (!dragOrder) return;
    for (const [key, element] of slots.current) {
      const before = previousTops.current.get(key);
      const after = element.getBoundingClientRect().top;
      if (before === undefined || Math.abs(before - after) < 0.5) continue;
      element.style.transition = 'none';
      element.style.transform = `translateY(${before - after}px)`;
      void element.offsetHeight;
      element.style.transition = `transform ${SLIDE_MS}ms ease`;
      element.style.transform = '';
      later(() => {
        element.style.transition = '';
        element.style.transform = '';
      }, SLIDE_CLEAR_MS);
    }
    measureCentres(dragOrder);
  }, [dragOrder, later, measureCentres]);

  const endDrag = useCallback(
    (target: Element | null, pointerId: number) => {
      detachWindow.current?.();
      detachWindow.current = null;
      try {
        (target as HTMLElement | null)?.releasePointerCapture?.(pointerId);
      } catch {
        // Capture may already be gone.
      }
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = null;
      document.body.style.cursor = '';
      document.body.style.userSelect = '';
      const result = session.current.release();
      setFloat(null);
      setDragOrder(null);
      if (result.kind !== 'drop') return;
      swallowClick.current = true;
      later(() => (swallowClick.current = false), CLICK_SWALLOW_MS);
      if (!result.order) return;
      const byKey = new Map(pinnedRef.current.map((p) => [pinKey(p), p]));
      const next = result.order.map((k) => byKey.get(k)).filter((p): p is PinnedServer => Boolean(p));
      storePinned(next);
      skipOwnEvent.current = true;
      window.dispatchEvent(new CustomEvent(PINNED_EVENT));
    },
    [later, storePinned],
  );

  const onPointerDown = (event: React.PointerEvent<HTMLElement>, entry: PinnedServer) => {
    const keys = pinned.map(pinKey);
    const key = pinKey(entry);
    if (session.current.press(keys, key, { x: event.clientX, y: event.clientY }, event.button) !== 'pressed') return;
    const target = event.currentTarget;
    const rect = target.getBoundingClientRect();
    const offset = { x: event.clientX - rect.left, y: event.clientY - rect.top };
    const pointerId = event.pointerId;
    try {
      target.setPointerCapture?.(pointerId);
    } catch {
      // Window listeners follow the pointer anyway.
    }

    const onMove = (e: PointerEvent) => {
      const point = { x: e.clientX, y: e.clientY };
      if (session.current.move(point)) {
        previousTops.current.clear();
        document.body.style.cursor = 'grabbing';
        document.body.style.userSelect = 'none';
        measureCentres(keys);
        setDragOrder([...session.current.order]);
      }
      if (!session.current.dragging) return;
      setFloat({ entry, width: rect.width, height: rect.height, offset, position: { x: point.x - offset.x, y: point.y - offset.y } });
      if (frame.current !== null) return;
      frame.current = requestAnimationFrame(() => {
        frame.current = null;
        for (const [k, el] of slots.current) previousTops.current.set(k, el.getBoundingClientRect().top);
        if (session.current.reorder(point, centres.current)) setDragOrder([...session.current.order]);
      });
    };
    const onUp = () => endDrag(target, pointerId);
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onUp);
    detachWindow.current = () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onUp);
    };
  };

  const openPinned = (entry: PinnedServer) => navigate(pinnedRoute(entry, servers));

  const confirmUnpin = () => {
    if (unpinTarget) {
      storePinned(withoutPin(pinned, unpinTarget));
      window.dispatchEvent(new CustomEvent(PINNED_EVENT));
    }
    setUnpinTarget(null);
  };

  const autoHideActive = settings.autoHide && !settings.compactMode;
  const classes = [
    'sidenav',
    layout.expanded ? 'sidenav-expanded' : '',
    layout.autoHideCollapsed ? 'sidenav-auto-hide-collapsed' : '',
    dragOrder ? 'pin-drag-active' : '',
  ].filter(Boolean);

  const pinnedItem = (entry: PinnedServer): ReactNode => {
    const key = pinKey(entry);
    const route = pinnedRoute(entry, servers);
    const name = entry.name || '';
    const grabbed = dragOrder !== null && session.current.grabbedKey === key;
    return (
      <div
        key={key}
        className="pinned-server-slot"
        ref={(el) => {
          if (el) slots.current.set(key, el);
          else slots.current.delete(key);
        }}
      >
        {grabbed ? (
          <div className="pinned-server-placeholder" />
        ) : (
          <div
            role="link"
            tabIndex={0}
            className={`sidenav-item pinned-server${isRouteActive(pathname, route) ? ' active' : ''}`}
            aria-label={name}
            data-tooltip={layout.expanded ? undefined : name}
            onPointerDown={(e) => onPointerDown(e, entry)}
            onClick={(e) => {
              if (swallowClick.current) {
                e.preventDefault();
                return;
              }
              openPinned(entry);
            }}
            onKeyDown={(e) => {
              if (e.key === 'Enter' || e.key === ' ') {
                e.preventDefault();
                openPinned(entry);
              }
            }}
            onContextMenu={(e) => {
              e.preventDefault();
              setUnpinTarget(entry);
            }}
          >
            <img className="pinned-server-logo" src={entry.logo || DEFAULT_IMAGE} alt="" draggable={false} />
            {layout.expanded && <span className="sidenav-label">{name}</span>}
          </div>
        )}
      </div>
    );
  };

  return (
    <nav
      className={classes.join(' ')}
      style={{ width: layout.width, transition: `width ${transition}s ease` }}
      data-testid="sidebar"
      onMouseEnter={() => autoHideActive && setHovered(true)}
      onMouseLeave={() => autoHideActive && !session.current.dragging && setHovered(false)}
    >
      <div className="sidenav-top">
        <NavItem to="/servers" icon="bi-house" label={t('sidebarNav.servers')} expanded={layout.expanded} end />
        <NavItem to="/news" icon="bi-newspaper" label={t('sidebarNav.news')} expanded={layout.expanded} />
        <div className="sidenav-pins">{shown.map(pinnedItem)}</div>
        <hr className="sidenav-separator" />
        <button
          type="button"
          className="sidenav-item sidenav-create"
          aria-label={t('sidebarNav.createServer')}
          data-tooltip={layout.expanded ? undefined : t('sidebarNav.createServer')}
          onClick={() => setAddOpen(true)}
        >
          <i className="bi bi-plus-lg" aria-hidden="true" />
          {layout.expanded && <span className="sidenav-label">{t('sidebarNav.createServer')}</span>}
        </button>
      </div>
      <div className="sidenav-bottom">
        <UpdateEntry expanded={layout.expanded} />
        <button
          type="button"
          className="sidenav-item"
          aria-label={t('sidebarNav.downloads')}
          data-tooltip={layout.expanded ? undefined : t('sidebarNav.downloads')}
          onClick={() => setDownloads({ show: true, tab: 'ongoing' })}
        >
          <span className="sidenav-icon-wrap">
            <i className="bi bi-download" aria-hidden="true" />
            {activeDownloadsCount > 0 && (
              <span className="sidenav-badge" data-testid="downloads-badge">
                {activeDownloadsCount}
              </span>
            )}
          </span>
          {layout.expanded && <span className="sidenav-label">{t('sidebarNav.downloads')}</span>}
        </button>
        <NavItem to="/settings" icon="bi-gear" label={t('sidebarNav.settings')} expanded={layout.expanded} />
      </div>

      {float &&
        createPortal(
          <div className="sidenav-pin-drag-float-root">
            <div
              className={`pinned-server-float${layout.expanded ? ' is-expanded' : ''}`}
              style={{ width: float.width, height: float.height, transform: `translate(${float.position.x}px, ${float.position.y}px)` }}
            >
              <img className="pinned-server-logo" src={float.entry.logo || DEFAULT_IMAGE} alt="" />
              {layout.expanded && <span className="sidenav-label">{float.entry.name}</span>}
            </div>
          </div>,
          document.body,
        )}

      {addOpen && (
        <Suspense fallback={<DialogSpinner />}>
          <AddServerModal show onClose={() => setAddOpen(false)} user={user} refreshServers={() => void reloadPinned()} />
        </Suspense>
      )}
      {unpinTarget && (
        <Suspense fallback={<DialogSpinner />}>
          <UnpinServerModal show onClose={() => setUnpinTarget(null)} onConfirm={confirmUnpin} serverName={unpinTarget.name} />
        </Suspense>
      )}
      {downloads.show && (
        <Suspense fallback={<DialogSpinner />}>
          <DownloadsModal show initialTab={downloads.tab} onClose={() => setDownloads((d) => ({ ...d, show: false }))} />
        </Suspense>
      )}
    </nav>
  );
}

// A page that shows the sidebar: the fixed sidebar, then the page's content beside it.
export function SidebarFrame({ user, children, className }: { user: AppUser; children: ReactNode; className?: string }) {
  return (
    <>
      <Sidebar user={user} />
      <div className={`content${className ? ` ${className}` : ''}`}>{children}</div>
    </>
  );
}
