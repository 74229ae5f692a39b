import { Suspense, lazy, useCallback, useEffect, useRef, useState, type MouseEvent } from 'react';
import { useNavigate } from 'react-router-dom';
import { useShowToast } from '../../app/toasts/Toasts';
import { SidebarLayout } from '../sidebar/SidebarLayout';
import { useTranslation } from '../../i18n/TranslationProvider';
import type { AppUser } from '../account/user';
import { DeleteServerConfirm } from './list/DeleteServerConfirm';
import { ServerCard, ServerCardBody } from './list/ServerCard';
import { ServerContextMenu } from './list/ServerContextMenu';
import { useCardDrag } from './list/useCardDrag';
import { cardKey, serverReference } from './page/serverDisplay';
import { ServerNotDeletable, deleteServerWithPins, loadServersWithPins, persistServerOrder, toggleServerPin, type ServersPageDeps } from './page/serversActions';
import { appServersPageDeps } from './page/appServersPageDeps';
import { MAX_PINNED_SERVERS, isServerPinned, type PinnedServer } from './store/pinnedServers';
import type { ServerRecord } from './store/serverRecord';
import './servers.css';

const AddServerModal = lazy(() => import('./dialogs/AddServerModal'));
const EditServerModal = lazy(() => import('./dialogs/EditServerModal'));

type ContextMenu = { index: number; x: number; y: number };

export function ServersPage({ user, deps: givenDeps }: { user: AppUser; deps?: ServersPageDeps }) {
  const { t } = useTranslation();
  const showToast = useShowToast();
  const navigate = useNavigate();
  const [deps] = useState(() => givenDeps ?? appServersPageDeps());
  const [servers, setServers] = useState<ServerRecord[]>([]);
  const [pinned, setPinned] = useState<PinnedServer[]>(() => deps.readPins(user));
  const [loading, setLoading] = useState(false);
  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<ServerRecord | null>(null);
  const [deleting, setDeleting] = useState<ServerRecord | null>(null);
  const [menuKey, setMenuKey] = useState<string | null>(null);
  const [contextMenu, setContextMenu] = useState<ContextMenu | null>(null);
  const grid = useRef<HTMLUListElement>(null);
  const floating = useRef<HTMLLIElement>(null);
  const pressedWithContextMenu = useRef(false);
  const hasUser = user?.id !== undefined && user?.id !== null && user?.id !== '';

  const refresh = useCallback(async () => {
    if (!hasUser) return;
    setLoading(true);
    try {
      setServers(await loadServersWithPins(deps, user));
    } catch (error) {
      console.error('Error fetching servers:', error);
    } finally {
      setPinned(deps.readPins(user));
      setLoading(false);
    }
  }, [deps, user, hasUser]);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  // The sidebar and the dialogs change the pins too.
  useEffect(() => {
    const reread = () => setPinned(deps.readPins(user));
    window.addEventListener('pinnedServersUpdated', reread);
    return () => window.removeEventListener('pinnedServersUpdated', reread);
  }, [deps, user]);

  const persistOrder = useCallback(
    async (order: number[]) => {
      const old = servers;
      const next = order.map((i) => old[i]!);
      setServers(next);
      try {
        await persistServerOrder(deps, user, next);
        setPinned(deps.readPins(user));
      } catch (error) {
        console.error('Error persisting server order:', error);
        setServers(old);
      }
    },
    [deps, servers, user],
  );

  const drag = useCardDrag({
    grid,
    floating,
    count: servers.length,
    onDragStart: () => {
      setMenuKey(null);
      setContextMenu(null);
    },
    onDrop: (order) => void persistOrder(order),
  });

  useEffect(() => {
    const onPress = () => {
      pressedWithContextMenu.current = contextMenu !== null;
    };
    window.addEventListener('pointerdown', onPress, true);
    return () => window.removeEventListener('pointerdown', onPress, true);
  }, [contextMenu]);

  // An open card menu closes on a press anywhere outside it.
  useEffect(() => {
    if (menuKey === null) return;
    const onPress = (e: PointerEvent) => {
      if (!(e.target instanceof Element && e.target.closest('[data-card-menu]'))) setMenuKey(null);
    };
    window.addEventListener('pointerdown', onPress, true);
    return () => window.removeEventListener('pointerdown', onPress, true);
  }, [menuKey]);

  function togglePin(server: ServerRecord, index: number) {
    setMenuKey(null);
    setContextMenu(null);
    const outcome = toggleServerPin(deps, user, server, index);
    setPinned(deps.readPins(user));
    if (outcome === 'full') showToast(t('modals.addServer.maxPinnedServers', { max: MAX_PINNED_SERVERS }), 'warning');
    else if (outcome === 'notStored') showToast(t('toasts.errorOccurred'), 'error');
    else if (outcome === 'pinned') showToast(t('toasts.serverPinnedSuccessfully'), 'success');
    else showToast(t('toasts.serverUnpinnedSuccessfully'), 'success');
  }

  async function confirmDelete() {
    const server = deleting;
    setDeleting(null);
    if (!server) return;
    try {
      await deleteServerWithPins(deps, hasUser ? user : null, server);
      showToast(t('modals.editServer.serverDeleted'), 'success');
      await refresh();
    } catch (error) {
      if (error instanceof ServerNotDeletable) return void showToast(t('modals.editServer.invalidServerOrUser'), 'error');
      console.error('Error deleting server:', error);
      showToast(t('modals.editServer.failedToDeleteServer'), 'error');
    }
  }

  function openCard(e: MouseEvent<HTMLElement>, server: ServerRecord, index: number) {
    const suppressed = drag.takeClickSuppression();
    if (pressedWithContextMenu.current) {
      pressedWithContextMenu.current = false;
      setContextMenu(null);
      return;
    }
    if (suppressed || (e.target as HTMLElement).closest('button, [data-card-menu]')) return;
    navigate(`/server/${serverReference(server, index)}`);
  }

  const actionsFor = (server: ServerRecord, index: number) => ({
    onTogglePin: () => togglePin(server, index),
    onEdit: () => {
      setMenuKey(null);
      setContextMenu(null);
      setEditing(server);
    },
    onDelete: () => {
      setMenuKey(null);
      setContextMenu(null);
      setDeleting(server);
    },
  });

  const shown = drag.order ? drag.order.map((i) => ({ server: servers[i]!, index: i })) : servers.map((server, index) => ({ server, index }));
  const dragged = drag.view ? servers[drag.view.index] : undefined;

  return (
    <SidebarLayout user={user}>
      <div className="servers-page" data-testid="servers-page">
        <div className="servers-page-header">
          <div>
            <h2 className="mb-0">{t('servers.title')}</h2>
            <small className="text-secondary">{t('servers.subtitle')}</small>
          </div>
          <div className="d-flex gap-2">
            <button
              type="button"
              className="btn btn-outline-light"
              title={t('servers.refreshList')}
              aria-label={t('servers.refreshList')}
              data-testid="refresh-servers"
              onClick={() => void refresh()}
            >
              <i className="bi bi-arrow-clockwise" />
            </button>
            <button type="button" className="btn btn-primary" onClick={() => setAdding(true)}>
              {t('servers.addServer')}
            </button>
          </div>
        </div>
        {loading && <div className="spinner-border" role="status" aria-label={t('servers.loading')} />}
        {!loading && servers.length === 0 && (
          <div className="servers-empty" data-testid="servers-empty">
            <p className="mb-1">{t('servers.emptyList')}</p>
            <p>{t('servers.emptyListHint')}</p>
            <button type="button" className="btn btn-primary" onClick={() => setAdding(true)}>
              {t('servers.addServer')}
            </button>
          </div>
        )}
        <ul className="servers-grid" ref={grid} aria-label={t('servers.title')}>
          {shown.map(({ server, index }) => {
            const key = cardKey(server, index);
            if (drag.view && index === drag.view.index) {
              return <li key={key} data-card-key={key} className="server-card-placeholder" style={{ height: drag.view.height }} />;
            }
            const isPinned = isServerPinned(pinned, server, index);
            return (
              <ServerCard
                key={key}
                server={server}
                cardKey={key}
                pinned={isPinned}
                menuOpen={menuKey === key}
                onToggleMenu={() => setMenuKey(menuKey === key ? null : key)}
                onClick={(e) => openCard(e, server, index)}
                onContextMenu={(e) => {
                  e.preventDefault();
                  setMenuKey(null);
                  setContextMenu({ index, x: e.clientX, y: e.clientY });
                }}
                onPointerDown={(e) => drag.onCardPointerDown(index, e)}
                {...actionsFor(server, index)}
              />
            );
          })}
        </ul>
        {dragged && drag.view && (
          <ul className="servers-floating-layer">
            <li ref={floating} className="server-card server-card-floating" style={{ width: drag.view.width, height: drag.view.height }}>
              <ServerCardBody server={dragged} pinned={isServerPinned(pinned, dragged, drag.view.index)} />
            </li>
          </ul>
        )}
        {contextMenu && servers[contextMenu.index] && (
          <ServerContextMenu
            x={contextMenu.x}
            y={contextMenu.y}
            pinned={isServerPinned(pinned, servers[contextMenu.index]!, contextMenu.index)}
            onClose={() => setContextMenu(null)}
            {...actionsFor(servers[contextMenu.index]!, contextMenu.index)}
          />
        )}
        <DeleteServerConfirm show={deleting !== null} onCancel={() => setDeleting(null)} onConfirm={() => void confirmDelete()} />
        <Suspense fallback={null}>
          {adding && <AddServerModal show onClose={() => setAdding(false)} user={user} refreshServers={() => void refresh()} />}
          {editing && <EditServerModal show onClose={() => setEditing(null)} user={user} server={editing} refreshServers={() => void refresh()} />}
        </Suspense>
      </div>
    </SidebarLayout>
  );
}
