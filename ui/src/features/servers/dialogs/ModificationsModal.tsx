import { useEffect, useState, useSyncExternalStore } from 'react';
import { nativeBridge } from '../../../bridge/facade';
import { Modal } from '../../../components/Modal';
import { useTranslation } from '../../../i18n/TranslationProvider';
import type { ServerRecord } from '../store/serverRecord';
import { ModificationsModel, SWITCH_FIELDS, type SwitchName } from './modificationsModel';

const SWITCHES: Array<{ name: SwitchName; label: string; description: string }> = [
  { name: 'ffxDeath', label: 'deathEffects', description: 'deathEffectsDescription' },
  { name: 'ffxGlow', label: 'glowEffects', description: 'glowEffectsDescription' },
  { name: 'checkAddonVersion', label: 'allowOutdatedAddons', description: 'allowOutdatedAddonsDescription' },
];

export default function ModificationsModal({ show, onClose, server }: { show: boolean; onClose: () => void; server: ServerRecord | null }) {
  const { t } = useTranslation();
  const [model] = useState(() => new ModificationsModel({ fileExists: (p) => nativeBridge.fileExists(p), readFile: (p) => nativeBridge.readFile(p), overwriteFile: (p, text) => nativeBridge.overwriteFile(p, text) }));
  const { loading, settings, error: errorState } = useSyncExternalStore(model.subscribe, model.getState, model.getState);
  const error = errorState ? t(errorState.key, errorState.params) : '';
  const dir = server?.s_dir ? String(server.s_dir) : '';
  const configPath = dir ? nativeBridge.pathJoin(dir, 'WTF', 'Config.wtf') : '';

  useEffect(() => {
    if (!show || !configPath) return;
    void model.open(configPath);
    return () => model.close();
  }, [model, show, configPath]);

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
                  checked={settings[SWITCH_FIELDS[sw.name]]}
                  onChange={(e) => void model.toggle(sw.name, e.target.checked)}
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
                onChange={(e) => void model.chooseQuality(e.target.value === 'highest')}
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
