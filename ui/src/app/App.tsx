import { Suspense, useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { HashRouter, Navigate, Route, Routes } from 'react-router-dom';
import { appAccountDeps } from '../features/account/accountDeps';
import { guestSignIn, runUserBootstrap, signOut, type AccountDeps, type AppUser } from '../features/account/user';
import { useTranslation } from '../i18n/TranslationProvider';
import { ConnectionProvider } from './connection/ConnectionProvider';
import { ReconnectOverlay } from './connection/ReconnectOverlay';
import { DefaultRoute } from './DefaultRoute';
import { heartbeat } from './heartbeat/heartbeat';
import { lazyNamed } from './lazyNamed';
import { PageBoundary } from './PageBoundary';
import { ToastContainer, ToastContext } from './toasts/Toasts';
import { useToasts } from './toasts/useToasts';
import { useServersFileNotice } from './useServersFileNotice';
import { useSilentUpdates } from './useSilentUpdates';

const LOADING_SCREEN_DELAY_MS = 100;

// Each page is a chunk of its own, fetched the first time its route is shown.
const LoginPage = lazyNamed(() => import('../features/account/LoginPage'), 'LoginPage');
const NewsPage = lazyNamed(() => import('../features/news/NewsPage'), 'NewsPage');
const ServerPage = lazyNamed(() => import('../features/servers/ServerPage'), 'ServerPage');
const ServersPage = lazyNamed(() => import('../features/servers/ServersPage'), 'ServersPage');
const SettingsPage = lazyNamed(() => import('../features/settings/SettingsPage'), 'SettingsPage');

function useTitleBarTooltips() {
  const { t } = useTranslation();
  useEffect(() => {
    const apply = () => {
      const tooltips: Array<[string, string]> = [
        ['back-button', t('topbar.back')],
        ['forward-button', t('topbar.forward')],
        ['refresh-button', t('topbar.refresh')],
        ['minimize-button', t('topbar.minimize')],
        ['maximize-button', t('topbar.expand')],
        ['close-button', t('topbar.exit')],
      ];
      for (const [id, text] of tooltips) document.getElementById(id)?.setAttribute('data-tooltip', text);
    };
    apply();
    window.addEventListener('languageChanged', apply);
    return () => window.removeEventListener('languageChanged', apply);
  }, [t]);
}

function useLoadingScreen(loading: boolean) {
  const { t } = useTranslation();
  const text = t('app.loadingKestrova');
  useEffect(() => {
    const paragraph = document.querySelector('#loading-screen p');
    if (paragraph) paragraph.textContent = text;
  }, [text]);
  useEffect(() => {
    if (loading) return;
    const timer = setTimeout(() => document.getElementById('loading-screen')?.remove(), LOADING_SCREEN_DELAY_MS);
    return () => clearTimeout(timer);
  }, [loading]);
}

export function App({ probe, accountDeps }: { probe?: () => Promise<boolean>; accountDeps?: AccountDeps } = {}) {
  const { t } = useTranslation();
  const [user, setUserState] = useState<AppUser | null>(null);
  const [loading, setLoading] = useState(true);
  const [initialSettingsTab] = useState<string | null>(null);
  const { toasts, showToastMessage, removeToast } = useToasts();
  // Every deliberate change of the user bumps this, so a late profile refresh never undoes it.
  const userVersion = useRef(0);
  const deps = useRef<AccountDeps | null>(null);
  const account = () => (deps.current ??= accountDeps ?? appAccountDeps());

  const setUser = useCallback((next: AppUser | null) => {
    userVersion.current += 1;
    setUserState(next);
  }, []);

  useEffect(() => {
    let live = true;
    const started = userVersion.current;
    let bootstrapVersion = started;
    const fromBootstrap = (next: AppUser | null) => {
      if (!live || userVersion.current !== bootstrapVersion) return;
      userVersion.current += 1;
      bootstrapVersion = userVersion.current;
      setUserState(next);
    };
    void runUserBootstrap(fromBootstrap, account(), () => live && setLoading(false));
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    heartbeat.start();
    return () => heartbeat.stop();
  }, []);

  useTitleBarTooltips();
  useLoadingScreen(loading);
  useSilentUpdates(user, loading, t, showToastMessage);
  useServersFileNotice(t, showToastMessage);

  const logout = useCallback(() => {
    signOut(setUser, account()).catch((error: unknown) => console.error('Error signing out:', error));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [setUser]);
  const guestLogin = useCallback(() => {
    guestSignIn(setUser, account()).catch((error: unknown) => console.error('Error leaving guest mode:', error));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [setUser]);

  const page = (node: ReactNode) => <PageBoundary user={user}>{node}</PageBoundary>;

  return (
    <ToastContext.Provider value={showToastMessage}>
      <ConnectionProvider probe={probe}>
        <HashRouter>
          <div className="app-container">
            <ReconnectOverlay />
            {!loading && (
              <Suspense fallback={null}>
                <Routes>
                  <Route path="/login" element={page(user ? <DefaultRoute user={user} /> : <LoginPage onLogin={setUser} />)} />
                  <Route
                    path="/settings"
                    element={
                      user ? (
                        page(<SettingsPage user={user} onLogout={logout} onGuestLogin={guestLogin} initialTab={initialSettingsTab} />)
                      ) : (
                        <Navigate to="/login" replace />
                      )
                    }
                  />
                  <Route path="/servers" element={user ? page(<ServersPage user={user} />) : <Navigate to="/login" replace />} />
                  <Route path="/news" element={user ? page(<NewsPage user={user} />) : <Navigate to="/login" replace />} />
                  <Route path="/server/:serverId" element={page(<ServerPage user={user} />)} />
                  <Route path="/" element={user ? page(<DefaultRoute user={user} />) : <Navigate to="/login" replace />} />
                  <Route path="*" element={<div className="placeholder-page" data-testid="page-not-found">{t('app.pageNotFound')}</div>} />
                </Routes>
              </Suspense>
            )}
            <ToastContainer toasts={toasts} onRemove={removeToast} />
          </div>
        </HashRouter>
      </ConnectionProvider>
    </ToastContext.Provider>
  );
}
