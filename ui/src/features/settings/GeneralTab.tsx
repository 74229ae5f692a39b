import { useState } from 'react';
import { useShowToast } from '../../app/toasts/Toasts';
import { siteLink } from '../../app/siteLinks';
import { nativeBridge } from '../../bridge/facade';
import { AppSelect } from '../../components/AppSelect';
import { Modal } from '../../components/Modal';
import { useTranslation } from '../../i18n/TranslationProvider';
import { openExternalLink } from '../../shell/openExternalLink';
import type { AppUser } from '../account/user';
import type { AccountCard } from './accountCard';
import { clearCacheToast, formatBytes, SERVER_TABS, type ServerTab, type StartupOption } from './settingsModel';

export interface CacheSummary {
  totalBytes: number;
  loading: boolean;
}

const TAB_LABELS: Record<ServerTab, string> = {
  myAddons: 'serverPage.myAddons',
  browseAddons: 'serverPage.browseAddons',
  discover: 'serverPage.discover',
};

export function GeneralTab(props: {
  user: AppUser;
  card: AccountCard;
  onLogout: () => void;
  onLoginRedirect: () => void;
  defaultTab: ServerTab;
  setDefaultTab: (tab: ServerTab) => void;
  startupPage: StartupOption;
  setStartupPage: (option: StartupOption) => void;
  startupOptions: StartupOption[];
  serversLoading: boolean;
  cache: CacheSummary;
  reloadCache: () => void;
  devMode: boolean;
  setDevMode: (on: boolean) => void;
  devLogPath: string;
}) {
  const { t } = useTranslation();
  const showToast = useShowToast();
  const [accountDialog, setAccountDialog] = useState(false);
  const [clearing, setClearing] = useState(false);
  const { card, cache } = props;

  const logout = async () => {
    try {
      await nativeBridge.clearToken();
      await nativeBridge.clearUser();
    } catch (error) {
      console.error('Error signing out:', error);
    }
    props.onLogout();
  };

  const clearCache = async () => {
    setClearing(true);
    try {
      const toast = clearCacheToast(await nativeBridge.clearCache(), t);
      showToast(toast.message, toast.type);
      props.reloadCache();
    } catch (error) {
      console.error('Error clearing cache:', error);
      showToast(t('toasts.failedToClearCache'), 'danger');
    } finally {
      setClearing(false);
    }
  };

  const tabOptions = SERVER_TABS.map((id) => ({ value: id, label: t(TAB_LABELS[id]) }));

  return (
    <div className="settings-general">
      <h4>{t('general.title')}</h4>
      <div className="settings-card account-card d-flex align-items-center gap-3" data-testid="account-card">
        <img className="account-avatar" src={card.avatar} alt="" width={56} height={56} />
        <div className="flex-fill">
          <div className="fw-semibold">{card.name}</div>
          {card.email && <div className="text-muted small">{card.email}</div>}
        </div>
        {props.user.isGuest === true ? (
          <button type="button" className="btn btn-primary" onClick={props.onLoginRedirect}>
            {t('login.loginButton')}
          </button>
        ) : (
          <>
            <button type="button" className="btn btn-secondary" title={t('tooltips.userSettings')} aria-label={t('tooltips.userSettings')} onClick={() => setAccountDialog(true)}>
              <i className="bi bi-person-gear" />
            </button>
            <button type="button" className="btn btn-secondary" title={t('tooltips.logout')} aria-label={t('tooltips.logout')} onClick={() => void logout()}>
              <i className="bi bi-box-arrow-right" />
            </button>
          </>
        )}
      </div>

      <div className="settings-row">
        <div>
          <div className="settings-row-title">{t('general.defaultServerTab')}</div>
          <div className="settings-row-text">{t('general.defaultServerTabDescription')}</div>
        </div>
        <AppSelect
          inputId="settings-default-tab"
          className="settings-select"
          options={tabOptions}
          value={tabOptions.find((o) => o.value === props.defaultTab)}
          onChange={(o) => o && props.setDefaultTab(o.value)}
        />
      </div>

      <div className="settings-row">
        <div>
          <div className="settings-row-title">{t('general.startupPage')}</div>
          <div className="settings-row-text">{t('general.startupPageDescription')}</div>
        </div>
        <AppSelect<StartupOption>
          inputId="settings-startup-page"
          className="settings-select"
          isSearchable
          isLoading={props.serversLoading}
          options={props.startupOptions}
          value={props.startupOptions.find((o) => o.value === props.startupPage.value) ?? props.startupPage}
          onChange={(o) => o && props.setStartupPage(o)}
        />
      </div>

      <div className="settings-row">
        <div>
          <div className="settings-row-title">{t('general.clearCache')}</div>
          <div className="settings-row-text">
            {t('general.clearCacheDescription')} {cache.loading ? t('general.calculating') : formatBytes(cache.totalBytes)}
          </div>
        </div>
        <button type="button" className="btn btn-danger" disabled={cache.loading || clearing || !cache.totalBytes} onClick={() => void clearCache()}>
          {clearing && <span className="spinner-border spinner-border-sm me-1" />}
          {t('general.clearCache')}
        </button>
      </div>

      <div className="settings-row">
        <div>
          <div className="settings-row-title">{t('general.devMode')}</div>
          <div className="settings-row-text">{t('general.devModeDescription')}</div>
          {props.devMode && props.devLogPath && (
            <div className="settings-row-text small">
              {t('general.logFile', { path: props.devLogPath })}{' '}
              <button
                type="button"
                className="btn btn-link btn-sm p-0"
                title={t('general.openLogFileLocation')}
                aria-label={t('general.openLogFileLocation')}
                onClick={() => void nativeBridge.showItemInFolder(props.devLogPath).then((r) => !r.success && console.error('Error revealing log file:', r.error))}
              >
                <i className="bi bi-folder2-open" />
              </button>
            </div>
          )}
        </div>
        <div className="form-check form-switch">
          <input
            id="devModeToggle"
            className="form-check-input"
            type="checkbox"
            role="switch"
            checked={props.devMode}
            aria-label={t('general.devMode')}
            onChange={(e) => props.setDevMode(e.target.checked)}
          />
        </div>
      </div>

      <Modal
        show={accountDialog}
        title={t('modals.accountManagement.title')}
        onClose={() => setAccountDialog(false)}
        footer={
          <>
            <button type="button" className="btn btn-secondary" onClick={() => setAccountDialog(false)}>
              {t('common.close')}
            </button>
            <button
              type="button"
              className="btn btn-primary"
              onClick={() => {
                void openExternalLink(siteLink(''));
                setAccountDialog(false);
              }}
            >
              {t('modals.accountManagement.continue')}
            </button>
          </>
        }
      >
        <p>{t('modals.accountManagement.message')}</p>
      </Modal>
    </div>
  );
}
