import { useEffect, useState } from 'react';
import { useShowToast } from '../../../app/toasts/Toasts';
import { nativeBridge } from '../../../bridge/facade';
import { Modal } from '../../../components/Modal';
import { useTranslation } from '../../../i18n/TranslationProvider';
import type { AppUser } from '../../account/user';
import type { ClientType, ExecutableCheck } from '../game/expansions';
import { detectRealmlistForEdit, writeRealmlistToGame } from '../game/realmlistFiles';
import { cleanRealmlist } from '../game/realmlistText';
import { serversStore } from '../store/appServersStore';
import { DEFAULT_IMAGE, type ServerRecord } from '../store/serverRecord';
import { ExecutableStatus } from './ExpansionSelect';
import { checkExecutable, gameFiles } from './executableCheck';
import { GamePathField, ServerExpansionField, ServerLogoField, ServerNameField } from './ServerFormFields';

const isDefaultImage = (src: string) => src === DEFAULT_IMAGE || src === '/default-image.jpg';

export default function EditServerModal({
  show,
  onClose,
  user,
  server,
  refreshServers,
}: {
  show: boolean;
  onClose: () => void;
  user: AppUser;
  server: ServerRecord | null;
  refreshServers: () => void;
}) {
  const { t } = useTranslation();
  const showToast = useShowToast();
  const [name, setName] = useState('');
  const [logo, setLogo] = useState<File | null>(null);
  const [preview, setPreview] = useState(DEFAULT_IMAGE);
  const [clientType, setClientType] = useState<ClientType>('default');
  const [expansion, setExpansion] = useState('');
  const [executable, setExecutable] = useState('');
  const [gameDir, setGameDir] = useState('');
  const [realmlist, setRealmlist] = useState('');
  const [locale, setLocale] = useState('');
  const [result, setResult] = useState<ExecutableCheck | null>(null);
  const [canSave, setCanSave] = useState(true);
  const [checking, setChecking] = useState(false);
  const [saving, setSaving] = useState(false);
  const [writeError, setWriteError] = useState('');
  const [confirmDelete, setConfirmDelete] = useState(false);

  useEffect(() => {
    if (!show || !server) return;
    const version = String(server.s_version ?? '');
    const classic = version.toLowerCase().endsWith('-classic');
    const exe = nativeBridge.pathNormalize(String(server.s_path ?? ''));
    const exp = classic ? version.slice(0, -'-classic'.length) : version;
    setName(String(server.s_name ?? ''));
    setLogo(null);
    setPreview(server.s_image || DEFAULT_IMAGE);
    setClientType(classic ? 'classic' : 'default');
    setExpansion(exp);
    setExecutable(exe);
    setGameDir(exe ? nativeBridge.pathDirname(exe) : '');
    setRealmlist(String(server.s_realmlist ?? ''));
    setResult(null);
    setCanSave(true);
    setWriteError('');
    setConfirmDelete(false);
    if (exe && exp) void validate(exe.split('//').join('/'), exp, classic ? 'classic' : 'default', !server.s_realmlist);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [show, server]);

  async function validate(exe: string, exp: string, type: ClientType, fillRealmlist: boolean) {
    setChecking(true);
    try {
      const check = await checkExecutable(exe, exp, type, 'editServer');
      setResult(check);
      setCanSave(check.isValid || check.allowConfirm);
      if ((check.isValid || check.allowConfirm) && type === 'default') {
        const found = await detectRealmlistForEdit(gameFiles(), nativeBridge.pathDirname(exe), exp);
        setLocale(found.locale);
        if (fillRealmlist) setRealmlist(found.realmlist);
      }
    } catch (error) {
      console.error('Error validating existing path and loading realmlist:', error);
    } finally {
      setChecking(false);
    }
  }

  async function useExecutable(exe: string) {
    if (!exe) return;
    if (!expansion) {
      setResult({ isValid: false, messageKey: '', text: 'Please select an expansion first before choosing an executable.', allowConfirm: false, canCreateFolders: false });
      return;
    }
    setExecutable(exe);
    setGameDir(nativeBridge.pathDirname(exe));
    await validate(exe, expansion, clientType, true);
  }

  async function save() {
    if (!server || !name.trim() || !expansion || !executable) {
      showToast(t('toasts.fillAllRequiredFields'), 'danger');
      return;
    }
    setSaving(true);
    setWriteError('');
    try {
      const exe = nativeBridge.pathToStorage(executable);
      const dir = nativeBridge.pathToStorage(nativeBridge.pathDirname(executable));
      const cleaned = cleanRealmlist(realmlist);
      const removeLogo = !logo && isDefaultImage(preview);
      if (clientType === 'default' && gameDir && cleaned) {
        try {
          await writeRealmlistToGame(gameFiles(), gameDir, locale, cleaned, expansion === 'legion');
        } catch (error) {
          console.error('Error updating realmlist on disk:', error);
          setWriteError(`Failed to update realmlist file: ${(error as { message?: string } | null)?.message || 'Unknown error'}`);
        }
      }
      const unchanged = exe === nativeBridge.pathToStorage(String(server.s_path ?? ''));
      await serversStore().updateServer(
        user,
        {
          ...server,
          s_name: name.trim(),
          s_version: clientType === 'classic' ? `${expansion}-classic` : expansion,
          s_path: exe,
          s_dir: unchanged && server.s_dir ? server.s_dir : dir,
          s_realmlist: cleaned,
        },
        { logoFile: logo, removeLogo },
      );
      showToast(t('toasts.serverUpdatedSuccessfully'), 'success');
      onClose();
      refreshServers();
      window.dispatchEvent(new Event('pinnedServersUpdated'));
    } catch (error) {
      console.error('Error updating server:', error);
      showToast(t('toasts.errorOccurred'), 'danger');
    } finally {
      setSaving(false);
    }
  }

  async function remove() {
    if (!server?.s_id || !user) {
      showToast(t('modals.editServer.invalidServerOrUser'), 'danger');
      return;
    }
    try {
      await serversStore().deleteServer(user, server.s_id);
      showToast(t('modals.editServer.serverDeleted'), 'success');
      onClose();
      refreshServers();
      window.dispatchEvent(new Event('pinnedServersUpdated'));
    } catch (error) {
      console.error('Error deleting server:', error);
      showToast(t('modals.editServer.failedToDeleteServer'), 'danger');
    }
  }

  const legion = expansion === 'legion';
  return (
    <Modal
      show={show && !!server}
      title={t('modals.editServer.title')}
      onClose={onClose}
      size="lg"
      footer={
        confirmDelete ? (
          <>
            <span className="me-auto">{t('modals.editServer.deleteMessage')}</span>
            <button type="button" className="btn btn-secondary" onClick={() => setConfirmDelete(false)}>
              {t('common.cancel')}
            </button>
            <button type="button" className="btn btn-danger" onClick={() => void remove()}>
              {t('modals.editServer.yesDelete')}
            </button>
          </>
        ) : (
          <>
            <button type="button" className="btn btn-outline-danger me-auto" onClick={() => setConfirmDelete(true)}>
              {t('modals.editServer.deleteServer')}
            </button>
            <button type="button" className="btn btn-primary" disabled={!canSave || saving} onClick={() => void save()}>
              {t('modals.editServer.saveChanges')}
            </button>
          </>
        )
      }
    >
      <form onSubmit={(e) => e.preventDefault()}>
        <ServerNameField inputId="edit-server-name" value={name} onChange={setName} />
        <ServerLogoField
          inputId="edit-server-logo"
          preview={preview}
          removable={!isDefaultImage(preview)}
          onChosen={(file, url) => (setLogo(file), setPreview(url))}
          onRemove={() => (setLogo(null), setPreview(DEFAULT_IMAGE))}
        />
        <ServerExpansionField
          inputId="edit-server-expansion"
          value={expansion}
          onChange={(value) => {
            setExpansion(value);
            setResult(null);
            setRealmlist('');
            setExecutable('');
            setGameDir('');
            setCanSave(false);
          }}
        />
        <GamePathField
          inputId="edit-server-game-path"
          clientType={clientType}
          value={executable}
          locked={false}
          checking={checking}
          onChange={setExecutable}
          onPath={useExecutable}
        />
        <ExecutableStatus result={result} onConfirm={() => setCanSave(true)} confirmLabel={t('modals.addServer.confirmSelection')} />
        {clientType === 'default' && (
          <div className="mb-3 mt-3">
            <label className="form-label" htmlFor="edit-server-realmlist">
              {legion ? t('modals.editServer.portal') : t('modals.editServer.realmlist')}
            </label>
            <div className="input-group">
              <span className="input-group-text">{legion ? 'SET portal' : 'set realmlist'}</span>
              <input
                id="edit-server-realmlist"
                name="realmlist"
                className="form-control"
                placeholder={t('modals.editServer.realmlistPlaceholder')}
                value={realmlist}
                onChange={(e) => setRealmlist(e.target.value)}
              />
            </div>
            <small className="text-secondary">{legion ? t('modals.editServer.portalDescription') : t('modals.editServer.realmlistDescription')}</small>
          </div>
        )}
        {writeError && (
          <div className="alert alert-danger" role="alert">
            <strong className="d-block">Could not update realmlist</strong>
            {writeError}
          </div>
        )}
      </form>
    </Modal>
  );
}
