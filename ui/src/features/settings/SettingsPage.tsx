import { useCallback, useEffect, useMemo, useState } from 'react';
import { useShowToast } from '../../app/toasts/Toasts';
import { AppConfig } from '../../bridge/appConfig';
import { nativeBridge } from '../../bridge/facade';
import { useTranslation } from '../../i18n/TranslationProvider';
import { sendWithAxios } from '../account/backendHttp';
import type { AppUser } from '../account/user';
import { serversStore } from '../servers/store/appServersStore';
import type { ServerRecord } from '../servers/store/serverRecord';
import { PINNED_EVENT } from '../sidebar/pinnedLinks';
import { SidebarFrame } from '../sidebar/Sidebar';
import { readSidebarSettings, SIDEBAR_SETTINGS_EVENT, SIDEBAR_SETTINGS_KEY, type SidebarSettings } from '../sidebar/sidebarSettings';
import { loadAccountCard, type AccountCard } from './accountCard';
import {
  getBrowsePaginationMode,
  getSilentUpdatesIntervalId,
  isSilentUpdatesEnabled,
  setBrowsePaginationMode,
  setSilentUpdatesEnabled,
  setSilentUpdatesInterval,
} from './addonPreferences';
import { GeneralTab, type CacheSummary } from './GeneralTab';
import { AboutTab, AddonsTab, LanguageTab, SidebarTab, type AddonPrefs } from './PreferenceTabs';
import {
  DEFAULT_TAB_KEY,
  readDefaultTab,
  readStartupPage,
  resolveSettingsTab,
  SETTINGS_TABS,
  STARTUP_PAGE_KEY,
  startupOptions,
  type ServerTab,
  type SettingsTabId,
  type StartupOption,
} from './settingsModel';
import { TransferTab } from './TransferTab';
import { TransferModel } from './transferModel';
import './settings.css';

export interface SettingsPageProps {
  user: AppUser;
  onLogout: () => void;
  onLoginRedirect?: () => void;
  onGuestLogin?: () => void;
  initialTab?: string | null;
}

export function SettingsPage({ user, onLogout, onLoginRedirect, onGuestLogin, initialTab }: SettingsPageProps) {
  const { t, locale } = useTranslation();
  const showToast = useShowToast();
  const [tab, setTab] = useState<SettingsTabId>(() => resolveSettingsTab(initialTab));
  const [card, setCard] = useState<AccountCard | null>(null);
  const [servers, setServers] = useState<ServerRecord[]>([]);
  const [serversLoading, setServersLoading] = useState(true);
  const [sidebarSettings, setSidebarSettings] = useState<SidebarSettings>(() => readSidebarSettings(localStorage));
  const [defaultTab, setDefaultTab] = useState<ServerTab>('myAddons');
  const [startupPage, setStartupPage] = useState<StartupOption>({ value: 'servers', label: '' });
  const [devMode, setDevMode] = useState(false);
  const [devLogPath, setDevLogPath] = useState('');
  const [addonPrefs, setAddonPrefs] = useState<AddonPrefs>({ silent: false, interval: '30m', pagination: 'infinite' });
  const [cache, setCache] = useState<CacheSummary>({ totalBytes: 0, loading: false });
  // Lives with the page, not the tab, so a transfer's result outlasts a tab switch.
  const [transfer] = useState(() => new TransferModel(nativeBridge, t));

  useEffect(() => transfer.setTranslate(t), [transfer, t]);
  useEffect(() => {
    transfer.start();
    return () => transfer.dispose();
  }, [transfer]);

  useEffect(() => setTab(resolveSettingsTab(initialTab)), [initialTab]);

  // Account card: again when the user or the language changes.
  useEffect(() => {
    let live = true;
    setCard(null);
    void loadAccountCard(user, { retrieveToken: () => nativeBridge.retrieveToken(), getBackendUrl: () => AppConfig.getBackendUrl(), http: sendWithAxios }, t).then(
      ({ card: loaded, toast }) => {
        if (!live) return;
        setCard(loaded);
        if (toast) showToast(toast, 'danger');
      },
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [user?.id, user?.username, user?.isGuest, locale]);

  const loadServers = useCallback(async () => {
    setServersLoading(true);
    try {
      setServers(await serversStore().loadServers(user));
    } catch (error) {
      console.error('Error loading servers:', error);
    } finally {
      setServersLoading(false);
    }
  }, [user]);

  useEffect(() => {
    void loadServers();
    const reload = () => void loadServers();
    window.addEventListener(PINNED_EVENT, reload);
    return () => window.removeEventListener(PINNED_EVENT, reload);
  }, [loadServers]);

  // Stored preferences; a reload of the servers resets unsaved edits.
  useEffect(() => {
    setSidebarSettings(readSidebarSettings(localStorage));
    setDefaultTab(readDefaultTab(localStorage));
    setStartupPage(readStartupPage(localStorage, servers, t));
    setAddonPrefs({ silent: isSilentUpdatesEnabled(), interval: getSilentUpdatesIntervalId(), pagination: getBrowsePaginationMode() });
    nativeBridge
      .getDevMode()
      .then((answer) => setDevMode(typeof answer === 'object' && answer !== null ? (answer as { enabled?: unknown }).enabled === true : answer === true))
      .catch((error: unknown) => console.error('Error loading developer mode:', error));
  }, [t, servers]);

  useEffect(() => {
    if (!devMode) {
      setDevLogPath('');
      return;
    }
    nativeBridge
      .getDevLogPath()
      .then((path) => setDevLogPath(typeof path === 'string' ? path : ''))
      .catch((error: unknown) => console.error('Error loading log path:', error));
  }, [devMode]);

  const reloadCache = useCallback(() => {
    setCache((c) => ({ ...c, loading: true }));
    nativeBridge
      .getCacheInfo()
      .then((info) => setCache({ totalBytes: Number((info as { totalBytes?: unknown }).totalBytes) || 0, loading: false }))
      .catch((error: unknown) => {
        console.error('Error loading cache size:', error);
        setCache({ totalBytes: 0, loading: false });
      });
  }, []);

  useEffect(() => {
    if (tab === 'general') reloadCache();
  }, [tab, reloadCache]);

  const options = useMemo(() => startupOptions(servers, t), [servers, t]);

  const save = async () => {
    localStorage.setItem(SIDEBAR_SETTINGS_KEY, JSON.stringify(sidebarSettings));
    localStorage.setItem(DEFAULT_TAB_KEY, defaultTab);
    localStorage.setItem(STARTUP_PAGE_KEY, JSON.stringify(startupPage));
    try {
      await nativeBridge.setDevMode(devMode);
    } catch (error) {
      console.error('Error saving developer mode:', error);
    }
    setSilentUpdatesEnabled(addonPrefs.silent);
    setSilentUpdatesInterval(addonPrefs.interval);
    setBrowsePaginationMode(addonPrefs.pagination);
    window.dispatchEvent(new CustomEvent(SIDEBAR_SETTINGS_EVENT, { detail: sidebarSettings }));
    window.dispatchEvent(new CustomEvent('defaultTabChanged', { detail: { defaultTab } }));
    window.dispatchEvent(new CustomEvent('defaultStartupPageChanged', { detail: { defaultStartupPage: startupPage } }));
    showToast(t('modals.applicationSettings.savedSuccessfully'), 'success');
  };

  if (!card) {
    return (
      <SidebarFrame user={user}>
        <div className="centered-spinner" data-testid="settings-page">
          <div className="spinner-border" role="status" />
        </div>
      </SidebarFrame>
    );
  }

  return (
    <SidebarFrame user={user} className="settings-page-content">
      <div className="settings-page" data-testid="settings-page">
        <div className="settings-tabs" role="tablist">
          {SETTINGS_TABS.map((entry) => (
            <button
              key={entry.id}
              type="button"
              role="tab"
              aria-selected={tab === entry.id}
              className={`settings-tab${tab === entry.id ? ' active' : ''}`}
              data-testid={`settings-tab-${entry.id}`}
              onClick={() => setTab(entry.id)}
            >
              <i className={`bi ${entry.icon}`} aria-hidden="true" /> {t(entry.labelKey)}
            </button>
          ))}
        </div>
        <div className="settings-body" role="tabpanel">
          {tab === 'general' && (
            <GeneralTab
              user={user}
              card={card}
              onLogout={onLogout}
              onLoginRedirect={onLoginRedirect ?? onGuestLogin ?? (() => undefined)}
              defaultTab={defaultTab}
              setDefaultTab={setDefaultTab}
              startupPage={startupPage}
              setStartupPage={setStartupPage}
              startupOptions={options}
              serversLoading={serversLoading}
              cache={cache}
              reloadCache={reloadCache}
              devMode={devMode}
              setDevMode={setDevMode}
              devLogPath={devLogPath}
            />
          )}
          {tab === 'addons' && <AddonsTab prefs={addonPrefs} setPrefs={setAddonPrefs} />}
          {tab === 'setupManager' && (
            <div>
              <h4>{t('setupManager.title')}</h4>
              <TransferTab servers={servers} model={transfer} />
            </div>
          )}
          {tab === 'sidebar' && <SidebarTab settings={sidebarSettings} setSettings={setSidebarSettings} />}
          {tab === 'translations' && <LanguageTab />}
          {tab === 'about' && <AboutTab />}
          {tab !== 'setupManager' && (
            <div className="settings-save">
              <button type="button" className="btn btn-primary" data-testid="settings-save" onClick={() => void save()}>
                {t('settings.saveSettings')}
              </button>
            </div>
          )}
        </div>
      </div>
    </SidebarFrame>
  );
}
