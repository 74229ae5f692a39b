import { Suspense, lazy, useCallback, useEffect, useRef, useState } from 'react';
import { useNavigate, useParams } from 'react-router-dom';
import { useShowToast } from '../../app/toasts/Toasts';
import { errorMessage } from '../../bridge/errors';
import { nativeBridge } from '../../bridge/facade';
import { SidebarLayout } from '../sidebar/SidebarLayout';
import { useTranslation } from '../../i18n/TranslationProvider';
import type { AppUser } from '../account/user';
import type { AddonsPageProps, AddonsTab } from '../addons/AddonsPage';
import type { PlaySession } from './game/sessionStats';
import { launchErrorText } from './page/launchError';
import { backdropExpansion, expansionBackground, expansionBadge, expansionName, isClassicClient, serverReference } from './page/serverDisplay';
import { watchServerProcess, type ProcessBridge } from './page/serverProcess';
import { reportServerRealmlist, type RealmlistFiles } from './page/serverRealmlist';
import { effectiveTab, initialTab, isServerTab, tabFromDefaultTabEvent, tabsFor, type ServerTab } from './page/serverTabs';
import { ServerMenu } from './server/ServerMenu';
import { ServerTabBar } from './server/ServerTabBar';
import { useServerLookup } from './server/useServerLookup';
import { serversStore } from './store/appServersStore';
import { DEFAULT_IMAGE, type ServerRecord } from './store/serverRecord';
import './servers.css';

const AddonsPage = lazy(() => import('../addons/AddonsPage'));
const ClassicAddonsPage = lazy(() => import('../classic/ClassicAddonsPage'));
const EditServerModal = lazy(() => import('./dialogs/EditServerModal'));
const SessionModal = lazy(() => import('./dialogs/SessionModal'));
const ModificationsModal = lazy(() => import('./dialogs/ModificationsModal'));

export interface ServerPageDeps extends ProcessBridge, RealmlistFiles {
  loadServers(user: AppUser | null): Promise<ServerRecord[]>;
  launchExe(exePath: string, serverData: unknown): Promise<unknown>;
  restartExe(exePath: string): Promise<unknown>;
  updateSessionRealmlist(exePath: string, realmlist: string): Promise<unknown>;
  openDirectory(path: string): Promise<unknown>;
  pathNormalize(path: string): string;
  loadSessions(exePath: string): Promise<unknown>;
  clearSessions(exePath: string): Promise<unknown>;
}

// One for the app: what the page keeps across its visits (a session that ended while it was away)
// is kept per bridge.
let sharedAppDeps: ServerPageDeps | undefined;
const appDeps = (): ServerPageDeps => (sharedAppDeps ??= nativeDeps());

const nativeDeps = (): ServerPageDeps => {
  const b = nativeBridge;
  return {
    loadServers: (user) => serversStore().loadServers(user),
    on: (name, handler) => b.on(name, handler),
    off: (name, handler) => b.off(name, handler),
    startProcessMonitoring: (exePath, serverId, intervalMs) => b.startProcessMonitoring(exePath, serverId, intervalMs),
    stopProcessMonitoring: (exePath) => b.stopProcessMonitoring(exePath),
    pathJoin: (...parts) => b.pathJoin(...parts),
    fileExists: (path) => b.fileExists(path),
    readFile: (path) => b.readFile(path),
    readDir: (path) => b.readDir(path),
    launchExe: (exePath, serverData) => b.launchExe(exePath, serverData),
    restartExe: (exePath) => b.restartExe(exePath),
    updateSessionRealmlist: (exePath, realmlist) => b.updateSessionRealmlist(exePath, realmlist),
    openDirectory: (path) => b.openDirectory(path),
    pathNormalize: (path) => b.pathNormalize(path),
    loadSessions: (exePath) => b.loadSessions(exePath),
    clearSessions: (exePath) => b.clearSessions(exePath),
  };
};

type SessionView = { single: PlaySession | null; all: PlaySession[] };

export function ServerPage({ user, deps: givenDeps }: { user: AppUser | null; deps?: ServerPageDeps }) {
  const { serverId = '' } = useParams();
  const navigate = useNavigate();
  const { t } = useTranslation();
  const showToast = useShowToast();
  const [deps] = useState(() => givenDeps ?? appDeps());
  const [editCount, setEditCount] = useState(0);
  const { server, position, notFound } = useServerLookup(deps.loadServers, user, serverId, editCount);
  // Whatever is kept per server is keyed by the record's own id, whichever route opened it.
  const serverKey = server ? serverReference(server, position) : serverId;
  const [running, setRunning] = useState(false);
  const [tab, setTab] = useState<ServerTab>(() => initialTab(typeof window === 'undefined' ? undefined : window.localStorage));
  const [search, setSearch] = useState('');
  const [editing, setEditing] = useState(false);
  const [modding, setModding] = useState(false);
  const [sessions, setSessions] = useState<SessionView | null>(null);
  const [addonFolders, setAddonFolders] = useState<unknown[]>([]);
  const openManageFolders = useRef<(() => void) | null>(null);

  const exePath = server?.s_path ?? '';
  const classic = isClassicClient(server);
  const serverRef = useRef(server);
  serverRef.current = server;

  useEffect(() => {
    setRunning(false);
    if (!exePath) return;
    return watchServerProcess(deps, exePath, serverId, {
      onRunning: setRunning,
      onSessionEnded: (session) => {
        if (!isClassicClient(serverRef.current)) setSessions({ single: session, all: [] });
      },
    });
  }, [deps, exePath, serverId]);

  useEffect(() => {
    if (server) void reportServerRealmlist(deps, (p, value) => deps.updateSessionRealmlist(p, value), server);
  }, [deps, server]);

  useEffect(() => {
    const onDefaultTab = (e: Event) => setTab(tabFromDefaultTabEvent((e as CustomEvent).detail));
    window.addEventListener('defaultTabChanged', onDefaultTab);
    return () => window.removeEventListener('defaultTabChanged', onDefaultTab);
  }, []);

  const activeTab = effectiveTab(tab, classic);

  async function runGame() {
    if (!server || !exePath) return;
    try {
      if (running) await deps.restartExe(exePath);
      else await deps.launchExe(exePath, server);
    } catch (error) {
      console.error(running ? 'Error restarting executable:' : 'Error launching executable:', error);
      showToast(launchErrorText(error, t), 'danger');
    }
  }

  async function openDirectory() {
    try {
      await deps.openDirectory(deps.pathNormalize(String(server?.s_dir ?? '')));
    } catch (error) {
      console.error('Failed to open directory:', error);
      showToast(t('serverPage.failedToOpenFolder'), 'danger');
    }
  }

  async function openSessions() {
    try {
      const list = await deps.loadSessions(exePath);
      setSessions({ single: null, all: Array.isArray(list) ? (list as PlaySession[]) : [] });
    } catch (error) {
      console.error('Error loading sessions:', error);
    }
  }

  // Answers whether the sessions were cleared; a failure keeps the list and says why.
  async function clearSessions(): Promise<boolean> {
    try {
      await deps.clearSessions(exePath);
      setSessions({ single: null, all: [] });
      return true;
    } catch (error) {
      console.error('Error clearing sessions:', error);
      showToast(t('modals.sessionModal.clearFailed', { error: errorMessage(error) ?? t('toasts.errorOccurred') }), 'danger');
      return false;
    }
  }

  function selectTabForSearch() {
    setTab('browseAddons');
  }

  const onAddonFoldersChange = useCallback((folders: unknown[]) => setAddonFolders(Array.isArray(folders) ? folders : []), []);
  const registerOpenManageFolders = useCallback((open: (() => void) | null) => {
    openManageFolders.current = open;
  }, []);
  const setActiveTab = useCallback((next: AddonsTab | string) => {
    if (isServerTab(next)) setTab(next);
  }, []);

  if (!server) {
    return (
      <SidebarLayout user={user}>
        <div className="server-page" data-testid="server-page">
          {notFound ? (
            <div className="server-page-main" data-testid="server-not-found">
              <h3>{t('serverPage.serverNotFound')}</h3>
              <p className="text-secondary">{t('serverPage.serverRemoved')}</p>
            </div>
          ) : (
            <div className="centered-spinner w-100">
              <div className="spinner-border" role="status" aria-label={t('common.loading')} />
            </div>
          )}
        </div>
      </SidebarLayout>
    );
  }

  const addonProps: AddonsPageProps = {
    user,
    currentExpansion: String(server.s_version ?? ''),
    serverPath: exePath,
    gamePath: exePath,
    activeTab,
    setActiveTab,
    serverId: serverKey,
    serverName: String(server.s_name ?? ''),
    onAddonFoldersChange,
    registerOpenManageFolders,
    ...(position >= 0 && String(position) !== serverKey ? { serverPosition: String(position) } : {}),
  };
  const badge = expansionBadge(server.s_version);

  return (
    <SidebarLayout user={user}>
      <div className="server-page" data-testid="server-page" data-server-id={serverId}>
        <div className="server-page-main">
          <div className="server-page-header">
            <img
              className="server-page-logo"
              src={server.s_image || DEFAULT_IMAGE}
              alt=""
              onError={(e) => {
                if (!e.currentTarget.src.endsWith(DEFAULT_IMAGE)) e.currentTarget.src = DEFAULT_IMAGE;
              }}
            />
            <input
              type="search"
              className="form-control server-page-search"
              placeholder={t('serverPage.searchPlaceholder')}
              value={search}
              onFocus={selectTabForSearch}
              onChange={(e) => {
                setSearch(e.target.value);
                selectTabForSearch();
                window.dispatchEvent(new CustomEvent('globalAddonsSearch', { detail: { query: e.target.value } }));
              }}
            />
            <span className="badge text-bg-secondary server-page-badge" title={t('tooltips.expansion')}>
              {classic
                ? `${t('servers.clientClassic')} ${expansionName(server.s_version) ?? ''}`.trim()
                : (badge ?? t('serverPage.unknownExpansion'))}
            </span>
            {!classic && (
              <button
                type="button"
                className={`btn ${running ? 'btn-outline-warning' : 'btn-success'}`}
                data-testid="game-button"
                data-game-state={running ? 'running' : 'stopped'}
                onClick={() => void runGame()}
              >
                <i className={`bi ${running ? 'bi-arrow-repeat' : 'bi-play-fill'} me-1`} />
                {running ? t('serverPage.restartGame') : t('serverPage.launch')}
              </button>
            )}
            <ServerMenu
              onEdit={() => setEditing(true)}
              onOpenDirectory={() => void openDirectory()}
              onModifications={classic ? undefined : () => setModding(true)}
              onSessions={classic ? undefined : () => void openSessions()}
              onManageFolders={addonFolders.length > 0 ? () => openManageFolders.current?.() : undefined}
            />
          </div>
          <ServerTabBar tabs={tabsFor(classic)} active={activeTab} onSelect={setTab} serverName={String(server.s_name ?? '')} measureKey={serverId} />
          <div className="server-page-content">
            <Suspense
              fallback={
                <div className="centered-spinner">
                  <div className="spinner-border" role="status" aria-label={t('common.loading')} />
                </div>
              }
            >
              {classic ? <ClassicAddonsPage {...addonProps} /> : <AddonsPage {...addonProps} />}
            </Suspense>
          </div>
        </div>
        <div
          className="server-page-side"
          data-testid="server-page-side"
          data-expansion={backdropExpansion(server.s_version)}
          style={{ backgroundImage: `url(${expansionBackground(server.s_version)})` }}
        />
        <Suspense fallback={null}>
          {editing && user && (
            <EditServerModal
              show
              onClose={() => setEditing(false)}
              user={user}
              server={server}
              refreshServers={() => setEditCount((n) => n + 1)}
              onDeleted={() => navigate('/servers')}
            />
          )}
          {modding && <ModificationsModal show onClose={() => setModding(false)} server={server} />}
          {sessions && (
            <SessionModal
              show
              onClose={() => setSessions(null)}
              exePath={exePath}
              singleSession={sessions.single}
              allSessions={sessions.all}
              onClearAllSessions={clearSessions}
              showToastMessage={showToast}
            />
          )}
        </Suspense>
      </div>
    </SidebarLayout>
  );
}
