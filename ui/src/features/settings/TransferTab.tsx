import { useMemo, useSyncExternalStore } from 'react';
import { nativeBridge } from '../../bridge/facade';
import { AppSelect } from '../../components/AppSelect';
import { useTranslation } from '../../i18n/TranslationProvider';
import type { ServerRecord } from '../servers/store/serverRecord';
import { transferServerOptions, type TransferServerOption } from './settingsModel';
import type { TransferModel } from './transferModel';

function ServerOptionLabel({ option }: { option: TransferServerOption }) {
  return (
    <span className="d-flex align-items-center gap-2">
      <img
        src={option.logo}
        alt=""
        width={20}
        height={20}
        style={{ objectFit: 'cover', borderRadius: 4 }}
        onError={(e) => {
          if (!e.currentTarget.src.endsWith('public/default-image.jpg')) e.currentTarget.src = 'public/default-image.jpg';
        }}
      />
      {option.label}
    </span>
  );
}

const lastSegment = (path: string) => path.split(/[/\\]/).filter(Boolean).pop() ?? path;

export function TransferTab({ servers, model }: { servers: ServerRecord[]; model: TransferModel }) {
  const { t } = useTranslation();
  const { mode, source, backupType, zipPath, targetMode, target, customFolder, busy, operation, status, shownPercent } = useSyncExternalStore(
    model.subscribe,
    model.getSnapshot,
  );

  const options = useMemo(() => transferServerOptions(servers, (p) => nativeBridge.pathNormalize(p)), [servers]);

  const statusLine = status && (
    <div className={`setup-manager-status setup-manager-status-${status.type}`} role="status">
      {status.type === 'loading' ? <span className="spinner-border spinner-border-sm" /> : <i className={`bi ${status.icon}`} />}{' '}
      {status.text}
      {status.type === 'loading' && operation === 'export' && shownPercent !== null && ` (${shownPercent}%)`}
    </div>
  );

  const actionLabel = (label: string) =>
    busy ? (
      <>
        <span className="spinner-border spinner-border-sm" /> {t('setupManager.working')}
      </>
    ) : (
      label
    );

  const serverSelect = (value: TransferServerOption | null, onChange: (o: TransferServerOption | null) => void, placeholder: string, id: string) => (
    <AppSelect<TransferServerOption>
      inputId={id}
      options={options}
      value={value}
      onChange={(o) => onChange(o ?? null)}
      placeholder={placeholder}
      isDisabled={busy}
      formatOptionLabel={(o) => <ServerOptionLabel option={o} />}
    />
  );

  if (mode === 'choice') {
    return (
      <div className="setup-manager-choice d-flex gap-4">
        <div className="flex-fill">
          <h5>{t('setupManager.exportChoiceTitle')}</h5>
          <p>{t('setupManager.exportChoiceDescription')}</p>
          <button type="button" className="btn btn-primary" disabled={busy} onClick={() => model.setMode('export')}>
            {t('setupManager.exportChoiceAction')}
          </button>
        </div>
        <div className="vr" />
        <div className="flex-fill">
          <h5>{t('setupManager.importChoiceTitle')}</h5>
          <p>{t('setupManager.importChoiceDescription')}</p>
          <button type="button" className="btn btn-primary" disabled={busy} onClick={() => model.setMode('import')}>
            {t('setupManager.importChoiceAction')}
          </button>
        </div>
      </div>
    );
  }

  const exporting = mode === 'export';
  return (
    <div className={`setup-manager-panel setup-manager-${mode}`}>
      <button type="button" className="btn btn-link px-0" onClick={() => model.setMode('choice')}>
        <i className="bi bi-arrow-left" /> {t('setupManager.backToChoices')}
      </button>
      <h5>{exporting ? t('setupManager.exportChoiceTitle') : t('setupManager.importChoiceTitle')}</h5>
      <p>{exporting ? t('setupManager.exportChoiceDescription') : t('setupManager.importChoiceDescription')}</p>

      {exporting ? (
        <>
          <label className="form-label" htmlFor="setup-source">
            {t('setupManager.sourceInstallation')}
          </label>
          {serverSelect(source, model.setSource, t('setupManager.selectSourceInstallation'), 'setup-source')}
          <div className="form-label mt-3">{t('setupManager.backupType')}</div>
          <div className="btn-group">
            {(['simple', 'full'] as const).map((type) => (
              <button
                key={type}
                type="button"
                className={`btn ${backupType === type ? 'btn-primary' : 'btn-secondary'}`}
                disabled={busy}
                onClick={() => model.setBackupType(type)}
              >
                {t(`setupManager.${type}`)}
              </button>
            ))}
          </div>
          <p className="form-text">{t('setupManager.backupTypeDescription')}</p>
          <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void model.runExport()}>
            {actionLabel(t('setupManager.createBackup'))}
          </button>
        </>
      ) : (
        <>
          <div className="form-label">{t('setupManager.backupFile')}</div>
          <button type="button" className="btn btn-secondary" disabled={busy} title={zipPath || undefined} onClick={() => void model.pickZip()}>
            <i className="bi bi-file-zip" /> {zipPath ? lastSegment(zipPath) : t('setupManager.selectBackupZip')}
          </button>
          <div className="form-label mt-3">{t('setupManager.targetInstallation')}</div>
          <div className="btn-group mb-2">
            <button type="button" className={`btn ${targetMode === 'server' ? 'btn-primary' : 'btn-secondary'}`} disabled={busy} onClick={() => model.setTargetMode('server')}>
              {t('setupManager.fromYourServers')}
            </button>
            <button type="button" className={`btn ${targetMode === 'custom' ? 'btn-primary' : 'btn-secondary'}`} disabled={busy} onClick={() => model.setTargetMode('custom')}>
              {t('setupManager.customFolder')}
            </button>
          </div>
          {targetMode === 'server' ? (
            serverSelect(target, model.setTarget, t('setupManager.selectTargetInstallation'), 'setup-target')
          ) : (
            <button type="button" className="btn btn-secondary d-block" disabled={busy} title={customFolder || undefined} onClick={() => void model.pickFolder()}>
              <i className="bi bi-folder2-open" /> {customFolder ? nativeBridge.pathShort(customFolder) : t('setupManager.selectTargetWowFolder')}
            </button>
          )}
          <button type="button" className="btn btn-primary mt-3" disabled={busy} onClick={() => void model.runImport()}>
            {actionLabel(t('setupManager.importBackup'))}
          </button>
        </>
      )}
      <div className="mt-3">{statusLine}</div>
    </div>
  );
}
