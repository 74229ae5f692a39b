import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { v4 as uuidv4 } from 'uuid';
import { useShowToast } from '../../../app/toasts/Toasts';
import { nativeBridge } from '../../../bridge/facade';
import { Modal } from '../../../components/Modal';
import { useTranslation } from '../../../i18n/TranslationProvider';
import type { AppUser } from '../../account/user';
import type { ClientType, ExecutableCheck } from '../game/expansions';
import { detectRealmlistForAdd } from '../game/realmlistFiles';
import { cleanRealmlist } from '../game/realmlistText';
import { serversStore } from '../store/appServersStore';
import { MAX_PINNED_SERVERS, readPinnedServers, writePinnedServers } from '../store/pinnedServers';
import { DEFAULT_IMAGE, type ServerRecord } from '../store/serverRecord';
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
  const [clientType, setClientType] = useState<ClientType>('default');
  const [name, setName] = useState('');
  const [logo, setLogo] = useState<File | null>(null);
  const [preview, setPreview] = useState('');
  const [expansion, setExpansion] = useState('');
  const [executable, setExecutable] = useState('');
  const [gameDir, setGameDir] = useState('');
  const [realmlist, setRealmlist] = useState('');
  const [result, setResult] = useState<ExecutableCheck | null>(null);
  const [canAdd, setCanAdd] = useState(false);
  const [checking, setChecking] = useState(false);
  const [creating, setCreating] = useState(false);
  const [saving, setSaving] = useState(false);
  const [created, setCreated] = useState<{ server: ServerRecord; index: number } | null>(null);
  const [pinned, setPinned] = useState(false);
  // The path whose check answered last, and the check under way: "Add Server" waits for it.
  const checked = useRef<{ path: string } | null>(null);
  const pending = useRef<{ path: string; run: Promise<boolean> } | null>(null);
  const seq = useRef(0);

  const reset = () => {
    setStep('clientSelection');
    setName('');
    setLogo(null);
    setPreview('');
    setExpansion('');
    setExecutable('');
    setGameDir('');
    setRealmlist('');
    setResult(null);
    setCanAdd(false);
    setCreated(null);
    setPinned(false);
    seq.current++;
    checked.current = null;
    pending.current = null;
  };
  useEffect(() => {
    if (!show) reset();
  }, [show]);
  useEffect(() => () => void (preview && URL.revokeObjectURL(preview)), [preview]);

  const close = () => {
    reset();
    onClose();
  };

  function runCheck(exe: string): Promise<boolean> {
    if (!exe) return Promise.resolve(false);
    if (pending.current?.path === exe) return pending.current.run;
    const mine = ++seq.current;
    const run = check(exe, mine);
    pending.current = { path: exe, run };
    return run;
  }

  // Answers whether this path may be added; a newer path's check makes this one's answer moot.
  async function check(exe: string, mine: number): Promise<boolean> {
    const dir = nativeBridge.pathDirname(exe);
    setExecutable(exe);
    setGameDir(dir);
    setResult(null);
    setCanAdd(false);
    setChecking(true);
    try {
      const answer = await checkExecutable(exe, expansion, clientType, 'addServer');
      if (mine !== seq.current) return false;
      const allowed = answer.isValid || answer.allowConfirm;
      checked.current = { path: exe };
      setResult(answer);
      setCanAdd(allowed);
      if (clientType === 'default') {
        const found = await detectRealmlistForAdd(gameFiles(), dir, expansion === 'legion');
        if (mine === seq.current) setRealmlist(found);
      }
      return answer.isValid;
    } finally {
      if (mine === seq.current) {
        setChecking(false);
        pending.current = null;
      }
    }
  }

  function typePath(text: string) {
    seq.current++;
    pending.current = null;
    setChecking(false);
    setExecutable(text);
    setResult(null);
    setCanAdd(false);
  }

  async function createFolders() {
    setCreating(true);
    try {
      await nativeBridge.ensureAddonsFolder(gameDir);
      showToast(t('modals.addServer.foldersCreated'), 'success');
      if (executable) await runCheck(executable);
    } catch (error) {
      const message = (error as { message?: string } | null)?.message ?? String(error);
      setResult({ isValid: false, messageKey: '', text: t('modals.addServer.foldersCreateFailed', { error: message }), allowConfirm: false, canCreateFolders: true });
    } finally {
      setCreating(false);
    }
  }

  async function addServer() {
    if (!name.trim() || !expansion || !executable) {
      showToast(t('toasts.fillAllRequiredFields'), 'danger');
      return;
    }
    // A click right after typing a path lands while that path is checked: wait for the answer.
    // Only a valid answer adds at once; one that merely lets the user go on waits for their confirmation.
    if (pending.current || checked.current?.path !== executable) {
      if (!(await runCheck(executable))) return;
    } else if (!canAdd) return;
    setSaving(true);
    try {
      const record: ServerRecord = {
        s_image: DEFAULT_IMAGE,
        s_id: uuidv4(),
        s_name: name.trim(),
        s_version: clientType === 'classic' ? `${expansion}-classic` : expansion,
        s_path: nativeBridge.pathToStorage(executable),
        s_dir: nativeBridge.pathToStorage(gameDir || nativeBridge.pathDirname(executable)),
        s_realmlist: realmlist ? cleanRealmlist(realmlist) : '',
      };
      const answer = await serversStore().addServer(user, record, logo);
      setCreated({ server: answer.server, index: answer.index });
      refreshServers();
    } catch (error) {
      console.error('Error adding server:', error);
      showToast(t('toasts.errorOccurred'), 'danger');
    } finally {
      setSaving(false);
    }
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
            <button type="button" className="btn btn-primary" disabled={!(canAdd || checking) || saving} onClick={() => void addServer()}>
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
                    setClientType(type);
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
            onChange={(value) => {
              seq.current++;
              pending.current = null;
              checked.current = null;
              setChecking(false);
              setExpansion(value);
              setExecutable('');
              setGameDir('');
              setResult(null);
              setCanAdd(false);
            }}
          />
          <GamePathField
            inputId="server-game-path"
            clientType={clientType}
            value={executable}
            locked={!expansion}
            checking={checking}
            onChange={typePath}
            onPath={async (exe) => void (await runCheck(exe))}
          />
          <ExecutableStatus
            result={result}
            onConfirm={() => setCanAdd(true)}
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
