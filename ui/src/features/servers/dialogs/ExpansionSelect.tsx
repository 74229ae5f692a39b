import { AppSelect } from '../../../components/AppSelect';
import { useTranslation } from '../../../i18n/TranslationProvider';
import { posterFor, type Expansion, type ExecutableCheck } from '../game/expansions';

interface Option {
  value: string;
  label: string;
  poster: string;
}

export function ExpansionSelect({
  versions,
  value,
  onChange,
  placeholder,
  inputId,
}: {
  versions: readonly Expansion[];
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  inputId?: string;
}) {
  const options: Option[] = versions.map((v) => ({ value: v.value, label: v.label, poster: posterFor(v.value) }));
  return (
    <AppSelect<Option>
      inputId={inputId}
      options={options}
      value={options.find((o) => o.value === value) ?? null}
      onChange={(option) => onChange(option?.value ?? '')}
      placeholder={placeholder}
      isSearchable={false}
      menuPortalTarget={document.body}
      styles={{ menuPortal: (base) => ({ ...base, position: 'fixed', zIndex: 2000 }) }}
      formatOptionLabel={(o) => (
        <span className="d-inline-flex align-items-center gap-2">
          <img src={o.poster} alt="" width={24} height={32} style={{ objectFit: 'cover' }} />
          {o.label}
        </span>
      )}
    />
  );
}

export function ExecutableStatus({
  result,
  onConfirm,
  confirmLabel,
  onCreateFolders,
  createLabel,
  creatingFolders,
}: {
  result: ExecutableCheck | null;
  onConfirm?: () => void;
  confirmLabel?: string;
  onCreateFolders?: () => void;
  createLabel?: string;
  creatingFolders?: boolean;
}) {
  const { t } = useTranslation();
  if (!result || (!result.messageKey && !result.text)) return null;
  const style = result.isValid ? 'success' : result.allowConfirm ? 'warning' : 'danger';
  const icon = result.isValid ? 'bi-check-circle' : result.allowConfirm ? 'bi-exclamation-triangle' : 'bi-x-circle';
  return (
    <div className={`alert alert-${style} executable-status mt-3`} role="status" data-testid="executable-status">
      <i className={`bi ${icon} me-2`} />
      <span>{result.text ?? t(result.messageKey, result.params)}</span>
      {result.canCreateFolders && onCreateFolders && (
        <button type="button" className="btn btn-sm btn-outline-light ms-2" disabled={creatingFolders} onClick={onCreateFolders}>
          {creatingFolders && <span className="spinner-border spinner-border-sm me-2" />}
          {creatingFolders ? t('modals.addServer.creatingMissingFolders') : createLabel}
        </button>
      )}
      {!result.isValid && result.allowConfirm && onConfirm && (
        <button type="button" className="btn btn-sm btn-outline-light ms-2" onClick={onConfirm}>
          {confirmLabel}
        </button>
      )}
    </div>
  );
}
