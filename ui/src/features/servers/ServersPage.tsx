import { Suspense, lazy, useCallback, useEffect, useState } from 'react';
import { Link } from 'react-router-dom';
import { useShowToast } from '../../app/toasts/Toasts';
import { nativeBridge } from '../../bridge/facade';
import { useTranslation } from '../../i18n/TranslationProvider';
import type { AppUser } from '../account/user';
import type { PlaySession } from './game/sessionStats';
import { serversStore } from './store/appServersStore';
import { readPinnedServers, reconcilePinnedServers, writePinnedServers } from './store/pinnedServers';
import { DEFAULT_IMAGE, type ServerRecord } from './store/serverRecord';

const AddServerModal = lazy(() => import('./dialogs/AddServerModal'));
const EditServerModal = lazy(() => import('./dialogs/EditServerModal'));
const SessionModal = lazy(() => import('./dialogs/SessionModal'));
const ModificationsModal = lazy(() => import('./dialogs/ModificationsModal'));

const isClassic = (s: ServerRecord) => String(s.s_version ?? '').toLowerCase().endsWith('-classic');

// A plain list of the user's servers that opens the server dialogs.
export function ServersPage({ user }: { user: AppUser }) {
  const { t } = useTranslation();
  const showToast = useShowToast();
  const [servers, setServers] = useState<ServerRecord[]>([]);
  const [loading, setLoading] = useState(true);
  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<ServerRecord | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  const [modding, setModding] = useState<ServerRecord | null>(null);
  const [sessionsOf, setSessionsOf] = useState<{ server: ServerRecord; sessions: PlaySession[] } | null>(null);

  const refresh = useCallback(async () => {
    setLoading(true);
    try {
      const list = await serversStore().loadServers(user);
      setServers(list);
      writePinnedServers(user, reconcilePinnedServers(readPinnedServers(user), list));
    } catch (error) {
      console.error('Error fetching servers:', error);
    } finally {
      setLoading(false);
    }
  }, [user]);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  async function remove(server: ServerRecord) {
    setDeleting(null);
    if (!server.s_id) return showToast(t('modals.editServer.invalidServerOrUser'), 'danger');
    try {
      const list = await serversStore().deleteServer(user, server.s_id);
      writePinnedServers(user, reconcilePinnedServers(readPinnedServers(user).filter((p) => p.s_id !== server.s_id), list));
      window.dispatchEvent(new Event('pinnedServersUpdated'));
      showToast(t('modals.editServer.serverDeleted'), 'success');
      setServers(list);
    } catch (error) {
      console.error('Error deleting server:', error);
      showToast(t('modals.editServer.failedToDeleteServer'), 'danger');
    }
  }

  async function openSessions(server: ServerRecord) {
    try {
      const sessions = (await nativeBridge.loadSessions(String(server.s_path ?? ''))) as PlaySession[];
      setSessionsOf({ server, sessions: Array.isArray(sessions) ? sessions : [] });
    } catch (error) {
      console.error('Error loading sessions:', error);
    }
  }

  async function clearSessions() {
    if (!sessionsOf) return;
    try {
      await nativeBridge.clearSessions(String(sessionsOf.server.s_path ?? ''));
      setSessionsOf({ ...sessionsOf, sessions: [] });
    } catch (error) {
      console.error('Error clearing sessions:', error);
    }
  }

  return (
    <div className="servers-page p-4" data-testid="servers-page">
      <div className="d-flex align-items-center justify-content-between mb-3">
        <h2 className="mb-0">{t('servers.title')}</h2>
        <div className="d-flex gap-2">
          <button type="button" className="btn btn-outline-light" onClick={() => void refresh()}>
            {t('servers.refresh')}
          </button>
          <button type="button" className="btn btn-primary" onClick={() => setAdding(true)}>
            {t('servers.addServer')}
          </button>
        </div>
      </div>
      {loading && <div className="spinner-border" role="status" aria-label={t('servers.loading')} />}
      {!loading && servers.length === 0 && (
        <div className="text-secondary" data-testid="servers-empty">
          <p className="mb-1">{t('servers.emptyList')}</p>
          <p>{t('servers.emptyListHint')}</p>
        </div>
      )}
      <ul className="list-unstyled servers-list" aria-label={t('servers.title')}>
        {servers.map((server, index) => (
          <li key={server.s_id ?? `idx-${index}`} className="server-card card mb-2" data-testid="server-card" data-server-id={server.s_id}>
            <div className="card-body d-flex align-items-center gap-3">
              <img src={server.s_image || DEFAULT_IMAGE} alt="" width={48} height={48} />
              <div className="me-auto">
                <Link to={`/server/${server.s_id ?? index}`} className="server-name fw-bold">
                  {server.s_name || t('servers.unnamedServer')}
                </Link>
                <small className="d-block text-secondary">
                  {isClassic(server) ? t('servers.clientClassic') : t('servers.clientDefault')} · {String(server.s_version ?? '')}
                  {server.s_realmlist ? ` · ${server.s_realmlist}` : ''}
                </small>
              </div>
              <button type="button" className="btn btn-sm btn-outline-light" onClick={() => setEditing(server)}>
                {t('servers.editServer')}
              </button>
              <button type="button" className="btn btn-sm btn-outline-light" onClick={() => void openSessions(server)}>
                {t('serverPage.sessions')}
              </button>
              {!isClassic(server) && (
                <button type="button" className="btn btn-sm btn-outline-light" onClick={() => setModding(server)}>
                  {t('serverPage.modifications')}
                </button>
              )}
              {deleting === (server.s_id ?? `idx-${index}`) ? (
                <>
                  <button type="button" className="btn btn-sm btn-secondary" onClick={() => setDeleting(null)}>
                    {t('common.cancel')}
                  </button>
                  <button type="button" className="btn btn-sm btn-danger" onClick={() => void remove(server)}>
                    {t('common.delete')}
                  </button>
                </>
              ) : (
                <button type="button" className="btn btn-sm btn-outline-danger" onClick={() => setDeleting(server.s_id ?? `idx-${index}`)}>
                  {t('servers.deleteServer')}
                </button>
              )}
            </div>
          </li>
        ))}
      </ul>
      <Suspense fallback={null}>
        {adding && <AddServerModal show onClose={() => setAdding(false)} user={user} refreshServers={() => void refresh()} />}
        {editing && <EditServerModal show onClose={() => setEditing(null)} user={user} server={editing} refreshServers={() => void refresh()} />}
        {modding && <ModificationsModal show onClose={() => setModding(null)} server={modding} />}
        {sessionsOf && (
          <SessionModal
            show
            onClose={() => setSessionsOf(null)}
            exePath={String(sessionsOf.server.s_path ?? '')}
            singleSession={null}
            allSessions={sessionsOf.sessions}
            onClearAllSessions={() => void clearSessions()}
            showToastMessage={showToast}
          />
        )}
      </Suspense>
    </div>
  );
}
