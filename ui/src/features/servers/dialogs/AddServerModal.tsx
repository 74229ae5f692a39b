import { useEffect, useState, useSyncExternalStore } from 'react';
import { useNavigate } from 'react-router-dom';
import { v4 as uuidv4 } from 'uuid';
import { useShowToast } from '../../../app/toasts/Toasts';
import { nativeBridge } from '../../../bridge/facade';
import { Modal } from '../../../components/Modal';
import { useTranslation } from '../../../i18n/TranslationProvider';
import type { AppUser } from '../../account/user';
import { detectRealmlistForAdd } from '../game/realmlistFiles';
import { serversStore } from '../store/appServersStore';
import { MAX_PINNED_SERVERS, readPinnedServers, writePinnedServers } from '../store/pinnedServers';
import { DEFAULT_IMAGE, type ServerRecord } from '../store/serverRecord';
import { AddServerPathModel, newServerRecord } from './addServerPathModel';
import { ExecutableStatus } from './ExpansionSelect';
import { checkExecutable, gameFiles } from './executableCheck';
import { ServerCreatedScreen } from './ServerCreatedScreen';
import { GamePathField, ServerExpansionField, ServerLogoField, ServerNameField } from './ServerFormFields';

type Step = 'clientSelection' | 'serverForm';

export default function AddServerModal({
  show,
  onClose,
  user,
  refreshServers,
}: {
  show: boolean;
  onClose: () => void;
  user: AppUser;
  refreshServers: () => void;
}) {
  const { t } = useTranslation();
  const showToast = useShowToast();
  const navigate = useNavigate();
  const [step, setStep] = useState<Step>('clientSelection');
  const [name, setName] = useState('');
  const [logo, setLogo] = useState<File | null>(null);
  const [preview, setPreview] = useState('');
  const [creating, setCreating] = useState(false);
  const [created, setCreated] = useState<{ server: ServerRecord; index: number } | null>(null);
  const [pinned, setPinned] = useState(false);
  const [path] = useState(
    () =>
      new AddServerPathModel({
        checkExecutable: (exe, exp, type) => checkExecutable(exe, exp, type, 'addServer'),
        detectRealmlist: (dir, legion) => detectRealmlistForAdd(gameFiles(), dir, legion),
        pathDirname: (p) => nativeBridge.pathDirname(p),
      }),
  );
  useSyncExternalStore(path.subscribe, path.getState);
  const { clientType, expansion, executable, gameDir, result, canAdd, checking, adding } = path.state;

  const reset = () => {
    setStep('clientSelection');
    setName('');
    setLogo(null);
    setPreview('');
    setCreated(null);
    setPinned(false);
    path.reset();
  };
  useEffect(() => {
    if (!show) reset();
  }, [show]);
  useEffect(() => () => void (preview && URL.revokeObjectURL(preview)), [preview]);

  const close = () => {
    reset();
    onClose();
  };

  async function createFolders() {
    setCreating(true);
    try {
      await nativeBridge.ensureAddonsFolder(gameDir);
      showToast(t('modals.addServer.foldersCreated'), 'success');
      await path.recheck();
    } catch (error) {
      const message = (error as { message?: string } | null)?.message ?? String(error);
      path.showFolderFailure({ isValid: false, messageKey: '', text: t('modals.addServer.foldersCreateFailed', { error: message }), allowConfirm: false, canCreateFolders: true });
    } finally {
      setCreating(false);
    }
  }

  async function addServer() {
    if (!name.trim() || !expansion || !executable) {
      showToast(t('toasts.fillAllRequiredFields'), 'danger');
      return;
    }
    // A click right after typing a path lands while that path is checked: the add waits for the
    // answer and builds the record from what that check found, not from what was shown when the
    // click landed.
    await path.add(async (checked) => {
      try {
        const record = newServerRecord(checked, name, uuidv4(), (p) => nativeBridge.pathToStorage(p));
        const answer = await serversStore().addServer(user, record, logo);
        setCreated({ server: answer.server, index: answer.index });
        refreshServers();
      } catch (error) {
        console.error('Error adding server:', error);
        showToast(t('toasts.errorOccurred'), 'danger');
      }
    });
  }

  function pin() {
    if (!created) return;
    const list = readPinnedServers(user);
    if (list.length >= MAX_PINNED_SERVERS) {
      showToast(t('modals.addServer.maxPinnedServers', { max: String(MAX_PINNED_SERVERS) }), 'warning');
      return;
    }
    const written = writePinnedServers(user, [
      ...list,
      { index: created.index, s_id: created.server.s_id ?? '', name: created.server.s_name ?? '', logo: created.server.s_image || DEFAULT_IMAGE },
    ]);
    if (!written) {
      showToast(t('toasts.errorOccurred'), 'danger');
      return;
    }
    window.dispatchEvent(new Event('pinnedServersUpdated'));
    setPinned(true);
    showToast(t('modals.addServer.serverPinned'), 'success');
  }

  if (!show) return null;

  if (created) {
    const isPinned = pinned || readPinnedServers(user).some((p) => p.index === created.index);
    return (
      <ServerCreatedScreen
        name={created.server.s_name ?? ''}
        image={created.server.s_image || 'public/icon-shield.png'}
        pinned={isPinned}
        onPin={pin}
        onClose={close}
        onContinue={() => {
          const index = created.index;
          close();
          navigate(`/server/${index}`);
        }}
      />
    );
  }

  const title = step === 'clientSelection' ? t('modals.addServer.title') : clientType === 'classic' ? t('modals.addServer.titleClassic') : t('modals.addServer.titleDefault');
  return (
    <Modal
      show
      title={title}
      onClose={close}
      size="lg"
      footer={
        step === 'serverForm' && (
          <>
            <button type="button" className="btn btn-secondary" onClick={() => reset()}>
              {t('common.back')}
            </button>
            <button type="button" className="btn btn-primary" disabled={!(canAdd || checking) || adding} onClick={() => void addServer()}>
              {t('modals.addServer.addServer')}
            </button>
          </>
        )
      }
    >
      {step === 'clientSelection' ? (
        <div>
          <p>{t('modals.addServer.clientSelectionDescription')}</p>
          <div className="row g-3">
            {(['default', 'classic'] as const).map((type) => (
              <div className="col-6" key={type}>
                <button
                  type="button"
                  className="client-card btn btn-outline-light w-100 h-100 p-3"
                  onClick={() => {
                    path.reset(type);
                    setStep('serverForm');
                  }}
                >
                  <img src={`public/wow-logo-${type}.png`} alt="" className="d-block mx-auto mb-2" height={64} />
                  <strong className="d-block">{type === 'classic' ? t('modals.addServer.classicClient') : t('modals.addServer.defaultClient')}</strong>
                  <small>{type === 'classic' ? t('modals.addServer.classicClientDescription') : t('modals.addServer.defaultClientDescription')}</small>
                </button>
              </div>
            ))}
          </div>
        </div>
      ) : (
        <form onSubmit={(e) => e.preventDefault()}>
          <ServerNameField inputId="server-name" value={name} onChange={setName} />
          <ServerLogoField
            inputId="server-logo"
            preview={preview || DEFAULT_IMAGE}
            removable={!!logo}
            onChosen={(file, url) => (setLogo(file), setPreview(url))}
            onRemove={() => (setLogo(null), setPreview(''))}
            hint={t('modals.addServer.logoHint')}
          />
          <ServerExpansionField
            inputId="server-expansion"
            value={expansion}
            onChange={(value) => path.setExpansion(value)}
          />
          <GamePathField
            inputId="server-game-path"
            clientType={clientType}
            value={executable}
            locked={!expansion}
            checking={checking}
            onChange={(text) => path.typePath(text)}
            onPath={(exe) => path.usePath(exe)}
          />
          <ExecutableStatus
            result={result}
            onConfirm={() => path.confirmAnyway()}
            confirmLabel={t('modals.addServer.confirmSelection')}
            onCreateFolders={() => void createFolders()}
            createLabel={t('modals.addServer.createMissingFolders')}
            creatingFolders={creating}
          />
        </form>
      )}
    </Modal>
  );
}
