import { lazy, Suspense, useState } from 'react';
import { COMMUNITY_INVITE_URL, siteLink } from '../../app/siteLinks';
import { AppSelect } from '../../components/AppSelect';
import { APP_VERSION } from '../../generated/buildSettings';
import { flagUrl } from '../../i18n/languages';
import { useTranslation } from '../../i18n/TranslationProvider';
import { openExternalLink } from '../../shell/openExternalLink';
import type { AnimationSpeed, SidebarSettings } from '../sidebar/sidebarSettings';
import {
  setBrowsePaginationMode,
  setSilentUpdatesEnabled,
  setSilentUpdatesInterval,
  SILENT_UPDATE_INTERVALS,
  type BrowsePaginationMode,
  type SilentUpdateInterval,
} from './addonPreferences';

const ChangelogModal = lazy(() => import('../updates/ChangelogModal').then((m) => ({ default: m.ChangelogModal })));

function SwitchRow({ id, title, text, checked, onChange }: { id: string; title: string; text?: string; checked: boolean; onChange: (on: boolean) => void }) {
  return (
    <div className="settings-row">
      <div>
        <label className="settings-row-title" htmlFor={id}>
          {title}
        </label>
        {text && <div className="settings-row-text">{text}</div>}
      </div>
      <div className="form-check form-switch">
        <input id={id} className="form-check-input" type="checkbox" role="switch" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      </div>
    </div>
  );
}

export interface AddonPrefs {
  silent: boolean;
  interval: SilentUpdateInterval;
  pagination: BrowsePaginationMode;
}

// These apply at once; Save stores them again.
export function AddonsTab({ prefs, setPrefs }: { prefs: AddonPrefs; setPrefs: (p: AddonPrefs) => void }) {
  const { t } = useTranslation();
  const intervals = SILENT_UPDATE_INTERVALS.map((id) => ({ value: id, label: t(`addonsSettings.silentUpdatesIntervalOptions.${id}`) }));
  const modes = [
    { value: 'infinite' as const, label: t('addonsSettings.browsePaginationInfinite') },
    { value: 'pages' as const, label: t('addonsSettings.browsePaginationPages') },
  ];
  return (
    <div>
      <h4>{t('addonsSettings.title')}</h4>
      <SwitchRow
        id="silentUpdatesToggle"
        title={t('addonsSettings.silentUpdates')}
        text={t('addonsSettings.silentUpdatesDescription')}
        checked={prefs.silent}
        onChange={(silent) => {
          setSilentUpdatesEnabled(silent);
          setPrefs({ ...prefs, silent });
        }}
      />
      <div className="settings-row">
        <div>
          <div className="settings-row-title">{t('addonsSettings.silentUpdatesInterval')}</div>
          <div className="settings-row-text">{t('addonsSettings.silentUpdatesIntervalDescription')}</div>
        </div>
        <div title={prefs.silent ? undefined : t('tooltips.silentUpdatesDisabled')}>
          <AppSelect
            inputId="settings-silent-interval"
            className="settings-select"
            isDisabled={!prefs.silent}
            options={intervals}
            value={intervals.find((o) => o.value === prefs.interval)}
            onChange={(o) => o && setPrefs({ ...prefs, interval: setSilentUpdatesInterval(o.value) })}
          />
        </div>
      </div>
      <div className="settings-row">
        <div>
          <div className="settings-row-title">{t('addonsSettings.browsePagination')}</div>
          <div className="settings-row-text">{t('addonsSettings.browsePaginationDescription')}</div>
        </div>
        <AppSelect
          inputId="settings-browse-pagination"
          className="settings-select"
          options={modes}
          value={modes.find((o) => o.value === prefs.pagination)}
          onChange={(o) => o && setPrefs({ ...prefs, pagination: setBrowsePaginationMode(o.value) })}
        />
      </div>
    </div>
  );
}

export function SidebarTab({ settings, setSettings }: { settings: SidebarSettings; setSettings: (s: SidebarSettings) => void }) {
  const { t } = useTranslation();
  const speeds: Array<{ value: AnimationSpeed; label: string }> = [
    { value: 'slow', label: t('sidebar.slow') },
    { value: 'default', label: t('sidebar.default') },
    { value: 'none', label: t('sidebar.noAnimation') },
  ];
  return (
    <div>
      <h4>{t('sidebar.title')}</h4>
      <SwitchRow id="compactModeToggle" title={t('sidebar.compactMode')} text={t('sidebar.compactModeDescription')} checked={settings.compactMode} onChange={(compactMode) => setSettings({ ...settings, compactMode })} />
      <SwitchRow id="autoHideToggle" title={t('sidebar.autoHide')} text={t('sidebar.autoHideDescription')} checked={settings.autoHide} onChange={(autoHide) => setSettings({ ...settings, autoHide })} />
      <div className="settings-row">
        <div>
          <div className="settings-row-title">{t('sidebar.animationSpeed')}</div>
          <div className="settings-row-text">{t('sidebar.animationSpeedDescription')}</div>
        </div>
        <AppSelect
          inputId="settings-animation-speed"
          className="settings-select"
          options={speeds}
          value={speeds.find((o) => o.value === settings.animationSpeed)}
          onChange={(o) => o && setSettings({ ...settings, animationSpeed: o.value })}
        />
      </div>
    </div>
  );
}

function Flag({ code }: { code: string }) {
  const [failed, setFailed] = useState(false);
  if (failed) return null;
  return <img src={flagUrl(code)} alt="" width={20} height={15} onError={() => setFailed(true)} />;
}

export function LanguageTab() {
  const { t, locale, changeLanguage, availableLanguages } = useTranslation();
  return (
    <div>
      <h4>{t('translations.title')}</h4>
      <AppSelect
        inputId="settings-language"
        className="settings-select"
        aria-label={t('translations.selectLanguage')}
        options={availableLanguages}
        value={availableLanguages.find((l) => l.value === locale)}
        onChange={(o) => o && changeLanguage(o.value)}
        formatOptionLabel={(o) => (
          <span className="d-flex align-items-center gap-2">
            <Flag code={o.flagCode} />
            {o.label}
          </span>
        )}
      />
    </div>
  );
}

export function AboutTab() {
  const { t } = useTranslation();
  const [changelog, setChangelog] = useState(false);
  return (
    <div>
      <h4>{t('about.title')}</h4>
      <div className="settings-card d-flex align-items-center gap-3">
        <img src="public/icon-shield.png" alt="" width={48} height={48} />
        <div>
          <div className="fw-semibold">Kestrova</div>
          <div className="text-muted small">
            {t('about.version')}: {APP_VERSION}{' '}
            <button type="button" className="btn btn-link btn-sm p-0" title={t('tooltips.seeChangelog')} aria-label={t('tooltips.seeChangelog')} onClick={() => setChangelog(true)}>
              <i className="bi bi-question-circle" />
            </button>
          </div>
        </div>
      </div>
      <h5 className="mt-4">{t('about.communitySupport')}</h5>
      <div className="settings-row">
        <div>
          <div className="settings-row-title">{t('about.officialWebsite')}</div>
          <div className="settings-row-text">{t('about.officialWebsiteDescription')}</div>
        </div>
        <button type="button" className="btn btn-secondary" onClick={() => void openExternalLink(siteLink(''))}>
          {t('about.visit')}
        </button>
      </div>
      <div className="settings-row">
        <div>
          <div className="settings-row-title">{t('about.discordCommunity')}</div>
          <div className="settings-row-text">{t('about.discordCommunityDescription')}</div>
        </div>
        <button type="button" className="btn btn-secondary" onClick={() => void openExternalLink(COMMUNITY_INVITE_URL)}>
          {t('about.join')}
        </button>
      </div>
      {changelog && (
        <Suspense fallback={null}>
          <ChangelogModal show onClose={() => setChangelog(false)} />
        </Suspense>
      )}
    </div>
  );
}
