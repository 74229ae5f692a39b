import { useEffect, useState } from 'react';
import { nativeBridge } from '../../../bridge/facade';
import { Modal } from '../../../components/Modal';
import { useTranslation } from '../../../i18n/TranslationProvider';
import { SWITCH_VALUES, readModSettings, rewriteSetting, screenshotValue, type ModSettingName, type ModSettings } from '../game/configWtf';
import type { ServerRecord } from '../store/serverRecord';

const SWITCHES: Array<{ name: 'ffxDeath' | 'ffxGlow' | 'checkAddonVersion'; field: keyof ModSettings; label: string; description: string }> = [
  { name: 'ffxDeath', field: 'deathEffects', label: 'deathEffects', description: 'deathEffectsDescription' },
  { name: 'ffxGlow', field: 'glowEffects', label: 'glowEffects', description: 'glowEffectsDescription' },
  { name: 'checkAddonVersion', field: 'allowOutdatedAddons', label: 'allowOutdatedAddons', description: 'allowOutdatedAddonsDescription' },
];

// Config.wtf vanished while the dialog was open: the user is told so, not that the write failed.
class MissingConfig extends Error {}

export default function ModificationsModal({ show, onClose, server }: { show: boolean; onClose: () => void; server: ServerRecord | null }) {
  const { t } = useTranslation();
  const [settings, setSettings] = useState<ModSettings | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState('');
  const dir = server?.s_dir ? String(server.s_dir) : '';
  const configPath = dir ? nativeBridge.pathJoin(dir, 'WTF', 'Config.wtf') : '';

  useEffect(() => {
    if (!show || !configPath) return;
    let live = true;
    setLoading(true);
    setError('');
    setSettings(null);
    (async () => {
      try {
        if (!(await nativeBridge.fileExists(configPath))) {
          if (live) setError(t('modals.modifications.configNotFound'));
          return;
        }
        const text = await nativeBridge.readFile(configPath);
        if (live) setSettings(readModSettings(text));
      } catch (e) {
        console.error('Error reading Config.wtf:', e);
        if (live) setError(t('modals.modifications.failedToRead'));
      } finally {
        if (live) setLoading(false);
      }
    })();
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [show, configPath]);

  async function write(name: ModSettingName, value: string) {
    if (!(await nativeBridge.fileExists(configPath))) throw new MissingConfig('WTF folder or Config.wtf file does not exist. Please launch the game at least once before making modifications.');
    const text = await nativeBridge.readFile(configPath);
    await nativeBridge.overwriteFile(configPath, rewriteSetting(text, name, value));
  }

  async function toggle(sw: (typeof SWITCHES)[number], on: boolean) {
    try {
      await write(sw.name, on ? SWITCH_VALUES[sw.name].on : SWITCH_VALUES[sw.name].off);
      setSettings((s) => (s ? { ...s, [sw.field]: on } : s));
    } catch (e) {
      console.error(`Error updating ${sw.name}:`, e);
      setError(e instanceof MissingConfig ? t('modals.modifications.configNotFound') : t('modals.modifications.failedToUpdate', { setting: sw.name }));
    }
  }

  async function chooseQuality(highest: boolean) {
    setSettings((s) => (s ? { ...s, screenshotHighest: highest } : s));
    try {
      await write('screenshotQuality', screenshotValue(highest));
    } catch (e) {
      console.error('Error updating screenshotQuality:', e);
      setError(e instanceof MissingConfig ? t('modals.modifications.configNotFound') : t('modals.modifications.failedToUpdateScreenshot'));
    }
  }

  return (
    <Modal show={show} title={t('modals.modifications.title')} onClose={onClose} footer={<button type="button" className="btn btn-secondary" onClick={onClose}>{t('common.close')}</button>}>
      {loading && <div className="spinner-border" role="status" />}
      {error ? (
        <div className="alert alert-danger" role="alert">
          <strong className="d-block">{t('common.error')}</strong>
          {error}
        </div>
      ) : (
        settings && (
          <>
            {SWITCHES.map((sw) => (
              <div className="form-check form-switch mb-3" key={sw.name}>
                <input
                  id={`mod-${sw.name}`}
                  className="form-check-input"
                  type="checkbox"
                  role="switch"
                  checked={settings[sw.field]}
                  onChange={(e) => void toggle(sw, e.target.checked)}
                />
                <label className="form-check-label" htmlFor={`mod-${sw.name}`}>
                  {t(`modals.modifications.${sw.label}`)}
                </label>
                <small className="d-block text-secondary">{t(`modals.modifications.${sw.description}`)}</small>
              </div>
            ))}
            <div className="mb-3">
              <label className="form-label" htmlFor="mod-screenshotQuality">
                {t('modals.modifications.screenshotQuality')}
              </label>
              <select
                id="mod-screenshotQuality"
                className="form-select"
                value={settings.screenshotHighest ? 'highest' : 'default'}
                onChange={(e) => void chooseQuality(e.target.value === 'highest')}
              >
                <option value="default">{t('modals.applicationSettings.default')}</option>
                <option value="highest">{t('modals.modifications.highest')}</option>
              </select>
            </div>
          </>
        )
      )}
      <p className="small text-secondary mb-0">
        <strong>{t('modals.modifications.note')}</strong>: {t('modals.modifications.noteMessage')}
      </p>
    </Modal>
  );
}
