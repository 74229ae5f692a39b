import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { nativeBridge } from '../../bridge/facade';
import { AppSelect } from '../../components/AppSelect';
import { useTranslation } from '../../i18n/TranslationProvider';
import type { ServerRecord } from '../servers/store/serverRecord';
import { transferServerOptions, type TransferServerOption } from './settingsModel';
import { ExportProgress, exportStatus, firstPickedPath, importStatus, missingInput, STATUS_ERROR_MS, type TransferStatus } from './transfer';

type Mode = 'choice' | 'export' | 'import';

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

export function TransferTab({ servers }: { servers: ServerRecord[] }) {
  const { t } = useTranslation();
  const [mode, setMode] = useState<Mode>('choice');
  const [source, setSource] = useState<TransferServerOption | null>(null);
  const [backupType, setBackupType] = useState<'simple' | 'full'>('simple');
  const [zipPath, setZipPath] = useState('');
  const [targetMode, setTargetMode] = useState<'server' | 'custom'>('server');
  const [target, setTarget] = useState<TransferServerOption | null>(null);
  const [customFolder, setCustomFolder] = useState('');
  const [busy, setBusy] = useState(false);
  const [operation, setOperation] = useState<'export' | 'import' | null>(null);
  const [status, setStatusState] = useState<TransferStatus | null>(null);
  const [, setRevision] = useState(0);
  const statusTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [progress] = useState(() => new ExportProgress(() => setRevision((r) => r + 1)));

  const options = useMemo(() => transferServerOptions(servers, (p) => nativeBridge.pathNormalize(p)), [servers]);

  const setStatus = useCallback((next: TransferStatus | null) => {
    if (statusTimer.current) clearTimeout(statusTimer.current);
    statusTimer.current = null;
    setStatusState(next);
    if (next?.durationMs) statusTimer.current = setTimeout(() => setStatusState(null), next.durationMs);
  }, []);

  useEffect(() => {
    const unsubscribe = nativeBridge.onSetupExportProgress((payload) => progress.report(payload));
    return () => {
      unsubscribe();
      progress.dispose();
      if (statusTimer.current) clearTimeout(statusTimer.current);
    };
  }, [progress]);

  const runExport = async () => {
    const folder = source?.folder ?? '';
    if (!folder) {
      setStatus(missingInput(t('setupManager.selectSourceFirst')));
      return;
    }
    setBusy(true);
    setOperation('export');
    progress.reset(0);
    setStatus({ type: 'loading', icon: '', text: t('setupManager.preparingBackup') });
    try {
      const answer = await nativeBridge.exportSetupBackup({ sourceWowDir: folder, backupType });
      const next = exportStatus(answer, t);
      progress.reset(next.type === 'success' ? 100 : null);
      setStatus(next);
    } catch (error) {
      console.error('[Kestrova] Setup export failed:', error);
      progress.reset(null);
      setStatus({ type: 'danger', icon: 'bi-exclamation-triangle', text: t('setupManager.exportUnexpectedError'), durationMs: STATUS_ERROR_MS });
    } finally {
      setBusy(false);
      setOperation(null);
    }
  };

  const runImport = async () => {
    const folder = targetMode === 'server' ? (target?.folder ?? '') : customFolder;
    if (!zipPath) {
      setStatus(missingInput(t('setupManager.selectZipFirst')));
      return;
    }
    if (!folder) {
      setStatus(missingInput(t('setupManager.selectTargetFirst')));
      return;
    }
    setBusy(true);
    setOperation('import');
    progress.reset(null);
    setStatus({ type: 'loading', icon: '', text: t('setupManager.importingBackup') });
    try {
      setStatus(importStatus(await nativeBridge.importSetupBackup({ zipPath, targetWowDir: folder }), t));
    } catch (error) {
      console.error('[Kestrova] Setup import failed:', error);
      setStatus({ type: 'danger', icon: 'bi-exclamation-triangle', text: t('setupManager.importUnexpectedError'), durationMs: STATUS_ERROR_MS });
    } finally {
      setBusy(false);
      setOperation(null);
    }
  };

  const pickZip = async () => {
    const answer = await nativeBridge.showOpenDialog({
      properties: ['openFile'],
      filters: [
        { name: t('setupManager.setupBackupFilter'), extensions: ['zip'] },
        { name: t('setupManager.allFilesFilter'), extensions: ['*'] },
      ],
    });
    const first = firstPickedPath(answer);
    if (first) setZipPath(first);
  };

  const pickFolder = async () => {
    const first = firstPickedPath(await nativeBridge.showOpenDialog({ properties: ['openDirectory'] }));
    if (first) setCustomFolder(first);
  };

  const statusLine = status && (
    <div className={`setup-manager-status setup-manager-status-${status.type}`} role="status">
      {status.type === 'loading' ? <span className="spinner-border spinner-border-sm" /> : <i className={`bi ${status.icon}`} />}{' '}
      {status.text}
      {status.type === 'loading' && operation === 'export' && progress.shown !== null && ` (${progress.shown}%)`}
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
          <button type="button" className="btn btn-primary" disabled={busy} onClick={() => setMode('export')}>
            {t('setupManager.exportChoiceAction')}
          </button>
        </div>
        <div className="vr" />
        <div className="flex-fill">
          <h5>{t('setupManager.importChoiceTitle')}</h5>
          <p>{t('setupManager.importChoiceDescription')}</p>
          <button type="button" className="btn btn-primary" disabled={busy} onClick={() => setMode('import')}>
            {t('setupManager.importChoiceAction')}
          </button>
        </div>
      </div>
    );
  }

  const exporting = mode === 'export';
  return (
    <div className={`setup-manager-panel setup-manager-${mode}`}>
      <button type="button" className="btn btn-link px-0" onClick={() => !busy && setMode('choice')}>
        <i className="bi bi-arrow-left" /> {t('setupManager.backToChoices')}
      </button>
      <h5>{exporting ? t('setupManager.exportChoiceTitle') : t('setupManager.importChoiceTitle')}</h5>
      <p>{exporting ? t('setupManager.exportChoiceDescription') : t('setupManager.importChoiceDescription')}</p>

      {exporting ? (
        <>
          <label className="form-label" htmlFor="setup-source">
            {t('setupManager.sourceInstallation')}
          </label>
          {serverSelect(source, setSource, t('setupManager.selectSourceInstallation'), 'setup-source')}
          <div className="form-label mt-3">{t('setupManager.backupType')}</div>
          <div className="btn-group">
            {(['simple', 'full'] as const).map((type) => (
              <button
                key={type}
                type="button"
                className={`btn ${backupType === type ? 'btn-primary' : 'btn-secondary'}`}
                disabled={busy}
                onClick={() => setBackupType(type)}
              >
                {t(`setupManager.${type}`)}
              </button>
            ))}
          </div>
          <p className="form-text">{t('setupManager.backupTypeDescription')}</p>
          <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void runExport()}>
            {actionLabel(t('setupManager.createBackup'))}
          </button>
        </>
      ) : (
        <>
          <div className="form-label">{t('setupManager.backupFile')}</div>
          <button type="button" className="btn btn-secondary" disabled={busy} title={zipPath || undefined} onClick={() => void pickZip()}>
            <i className="bi bi-file-zip" /> {zipPath ? lastSegment(zipPath) : t('setupManager.selectBackupZip')}
          </button>
          <div className="form-label mt-3">{t('setupManager.targetInstallation')}</div>
          <div className="btn-group mb-2">
            <button type="button" className={`btn ${targetMode === 'server' ? 'btn-primary' : 'btn-secondary'}`} disabled={busy} onClick={() => setTargetMode('server')}>
              {t('setupManager.fromYourServers')}
            </button>
            <button type="button" className={`btn ${targetMode === 'custom' ? 'btn-primary' : 'btn-secondary'}`} disabled={busy} onClick={() => setTargetMode('custom')}>
              {t('setupManager.customFolder')}
            </button>
          </div>
          {targetMode === 'server' ? (
            serverSelect(target, setTarget, t('setupManager.selectTargetInstallation'), 'setup-target')
          ) : (
            <button type="button" className="btn btn-secondary d-block" disabled={busy} title={customFolder || undefined} onClick={() => void pickFolder()}>
              <i className="bi bi-folder2-open" /> {customFolder ? nativeBridge.pathShort(customFolder) : t('setupManager.selectTargetWowFolder')}
            </button>
          )}
          <button type="button" className="btn btn-primary mt-3" disabled={busy} onClick={() => void runImport()}>
            {actionLabel(t('setupManager.importBackup'))}
          </button>
        </>
      )}
      <div className="mt-3">{statusLine}</div>
    </div>
  );
}
