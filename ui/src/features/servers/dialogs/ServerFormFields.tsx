// Form fields the add and edit server dialogs share.
import { useLayoutEffect, useRef } from 'react';
import { useShowToast } from '../../../app/toasts/Toasts';
import { useTranslation } from '../../../i18n/TranslationProvider';
import { EXPANSIONS, type ClientType } from '../game/expansions';
import { ExpansionSelect } from './ExpansionSelect';
import { LOGO_ACCEPT, chooseExecutable, logoProblem } from './executableCheck';

export function ServerNameField({ inputId, value, onChange }: { inputId: string; value: string; onChange: (value: string) => void }) {
  const { t } = useTranslation();
  return (
    <div className="mb-3">
      <label className="form-label" htmlFor={inputId}>
        {t('modals.addServer.name')}
      </label>
      {/* The form's first field: it takes the keyboard when the form shows, after the client choice too. */}
      <input id={inputId} name="name" className="form-control" autoFocus value={value} onChange={(e) => onChange(e.target.value)} />
    </div>
  );
}

// A picked image is checked here; only an acceptable one reaches onChosen with its preview URL.
export function ServerLogoField({
  inputId,
  preview,
  removable,
  onChosen,
  onRemove,
  hint,
}: {
  inputId: string;
  preview: string;
  removable: boolean;
  onChosen: (file: File, previewUrl: string) => void;
  onRemove: () => void;
  hint?: string;
}) {
  const { t } = useTranslation();
  const showToast = useShowToast();
  function choose(file: File | undefined) {
    if (!file) return;
    const problem = logoProblem(file);
    if (problem === 'tooLarge') return showToast(t('toasts.imageExceedsMaxSize', { max: '2MB' }), 'danger');
    if (problem === 'badType') return showToast(t('toasts.selectValidImageFile'), 'danger');
    onChosen(file, URL.createObjectURL(file));
  }
  return (
    <div className="mb-3">
      <label className="form-label" htmlFor={inputId}>
        {t('modals.addServer.logo')}
      </label>
      <div className="d-flex align-items-center gap-2">
        <label className="logo-picker btn btn-outline-light p-1" htmlFor={inputId}>
          <img src={preview} alt="" width={48} height={48} />
        </label>
        <input id={inputId} type="file" accept={LOGO_ACCEPT} className="d-none" onChange={(e) => choose(e.target.files?.[0])} />
        {removable && (
          <button type="button" className="btn btn-sm btn-outline-danger" onClick={onRemove}>
            {t('modals.addServer.removeImage')}
          </button>
        )}
      </div>
      {hint && <small className="text-secondary">{hint}</small>}
    </div>
  );
}

export function ServerExpansionField({ inputId, value, onChange }: { inputId: string; value: string; onChange: (value: string) => void }) {
  const { t } = useTranslation();
  return (
    <div className="mb-3">
      <label className="form-label" htmlFor={inputId}>
        {t('modals.addServer.expansion')}
      </label>
      <ExpansionSelect inputId={inputId} versions={EXPANSIONS} value={value} placeholder={t('modals.addServer.expansion')} onChange={onChange} />
    </div>
  );
}

// The executable path: typed (checked on leaving the field or Enter) or picked with the file chooser.
export function GamePathField({
  inputId,
  clientType,
  value,
  locked,
  checking,
  onChange,
  onPath,
}: {
  inputId: string;
  clientType: ClientType;
  value: string;
  locked: boolean;
  checking: boolean;
  onChange: (value: string) => void;
  onPath: (exe: string) => Promise<void>;
}) {
  const { t } = useTranslation();
  const showToast = useShowToast();
  // The field owns its text: a check answering while a key is on its way re-renders the dialog
  // with the path from before that key, and a controlled field would put that path back and drop
  // the key. Only a path the dialog sets itself (chosen, reset, opened) is written into the field.
  const field = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    if (field.current && field.current.value !== value) field.current.value = value;
  }, [value]);
  async function browse() {
    try {
      const exe = await chooseExecutable(t('modals.addServer.executableFiles'));
      if (exe) await onPath(exe);
    } catch (error) {
      console.error('Error selecting file:', error);
      showToast(t('toasts.failedToSelectFile'), 'danger');
    }
  }
  return (
    <div className="mb-3">
      <label className="form-label" htmlFor={inputId}>
        {clientType === 'classic' ? t('modals.addServer.classicClientGamePath') : t('modals.addServer.gamePath')}
      </label>
      <div className="input-group">
        <input
          ref={field}
          id={inputId}
          name="gamePath"
          className="form-control"
          defaultValue={value}
          disabled={locked}
          onChange={(e) => onChange(e.target.value)}
          onBlur={(e) => e.target.value.trim() && void onPath(e.target.value.trim())}
          onKeyDown={(e) => e.key === 'Enter' && void onPath(e.currentTarget.value.trim())}
        />
        {/* Stays clickable while a typed path is checked, so a click right after typing is not lost. */}
        <button type="button" className="btn btn-outline-light" disabled={locked} onClick={() => void browse()}>
          {checking && <span className="spinner-border spinner-border-sm me-2" />}
          {checking ? t('modals.addServer.analyzingExecutable') : t('modals.addServer.browse')}
        </button>
      </div>
    </div>
  );
}
