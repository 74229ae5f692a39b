import { useLayoutEffect, useReducer, useRef, useState, useSyncExternalStore } from 'react';
import { useShowToast } from '../../../app/toasts/Toasts';
import { nativeBridge } from '../../../bridge/facade';
import { Modal } from '../../../components/Modal';
import { useTranslation } from '../../../i18n/TranslationProvider';
import type { AppUser } from '../../account/user';
import { DeleteServerConfirm } from '../list/DeleteServerConfirm';
import { detectRealmlistForEdit, writeRealmlistToGame } from '../game/realmlistFiles';
import { appServersPageDeps } from '../page/appServersPageDeps';
import { deleteServerWithPins } from '../page/serversActions';
import { serversStore } from '../store/appServersStore';
import { DEFAULT_IMAGE, type ServerRecord } from '../store/serverRecord';
import { ExecutableStatus } from './ExpansionSelect';
import { EditServerModel, isDefaultImage, serverKeyOf } from './editServerModel';
import { checkExecutable, gameFiles } from './executableCheck';
import { RealmlistWriteErrorBox } from './RealmlistWriteErrorBox';
import { GamePathField, ServerExpansionField, ServerLogoField, ServerNameField } from './ServerFormFields';

export default function EditServerModal({
  show,
  onClose,
  user,
  server,
  refreshServers,
  onDeleted,
}: {
  show: boolean;
  onClose: () => void;
  user: AppUser;
  server: ServerRecord | null;
  refreshServers: () => void;
  // Called after a delete instead of refreshServers, for a page that showed the deleted server.
  onDeleted?: () => void;
}) {
  const { t } = useTranslation();
  const showToast = useShowToast();
  // The page's latest user and callbacks, read by the model when it needs them: a fresh copy of
  // the user must not start the dialog over.
  const page = useRef({ user, showToast, t, onClose, refreshServers, onDeleted });
  page.current = { user, showToast, t, onClose, refreshServers, onDeleted };
  const [model] = useState(
    () =>
      new EditServerModel({
        checkExecutable: (exe, exp, type) => checkExecutable(exe, exp, type, 'editServer'),
        detectRealmlist: (dir, exp) => detectRealmlistForEdit(gameFiles(), dir, exp),
        writeRealmlist: (dir, locale, value, legion) => writeRealmlistToGame(gameFiles(), dir, locale, value, legion),
        updateServer: (record, options) => serversStore().updateServer(page.current.user, record, options),
        // Its pin goes with it, as when the servers page deletes it.
        deleteServer: (id) => deleteServerWithPins(appServersPageDeps(), page.current.user, { s_id: id }),
        pathNormalize: (p) => nativeBridge.pathNormalize(p),
        pathDirname: (p) => nativeBridge.pathDirname(p),
        pathToStorage: (p) => nativeBridge.pathToStorage(p),
        toast: (key, kind) => page.current.showToast(page.current.t(key), kind),
        onSaved: () => {
          page.current.onClose();
          page.current.refreshServers();
          window.dispatchEvent(new Event('pinnedServersUpdated'));
        },
        onDeleted: () => {
          const p = page.current;
          p.onClose();
          if (p.onDeleted) p.onDeleted();
          else p.refreshServers();
        },
      }),
  );
  useSyncExternalStore(model.subscribe, model.getState, model.getState);
  // Opens on the server when the dialog shows or another server is handed over; a fresh copy of
  // the same server (the list reloads meanwhile) keeps what the user has typed or asked. Opened and
  // drawn again before the page is painted (the store's own subscription only starts after the
  // paint): a click landing on an unopened dialog would be undone by the opening.
  const latestServer = useRef(server);
  latestServer.current = server;
  const serverKey = server ? serverKeyOf(server) : null;
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useLayoutEffect(() => {
    if (show && latestServer.current) {
      model.open(latestServer.current);
      redraw();
    }
  }, [show, serverKey, model]);
  const { name, preview, clientType, expansion, executable, realmlist, result, checking, saving, writeError, confirmDelete } = model.state;
  const holdsServer = serverKey !== null && model.state.serverKey === serverKey;

  const legion = expansion === 'legion';
  return (
    <>
      <Modal
        show={show && !!server}
        title={t('modals.editServer.title')}
        onClose={onClose}
        size="lg"
        footer={
          <>
            <button type="button" className="btn btn-outline-danger me-auto" onClick={() => model.askDelete()}>
              {t('modals.editServer.deleteServer')}
            </button>
            <button type="button" className="btn btn-primary" disabled={!model.canSave || saving} onClick={() => void model.save()}>
              {t('modals.editServer.saveChanges')}
            </button>
          </>
        }
      >
        <form onSubmit={(e) => e.preventDefault()}>
          <ServerNameField inputId="edit-server-name" value={name} onChange={(v) => model.setName(v)} />
          <ServerLogoField
            inputId="edit-server-logo"
            preview={preview}
            removable={!isDefaultImage(preview)}
            onChosen={(file, url) => model.setLogo(file, url)}
            onRemove={() => model.setLogo(null, DEFAULT_IMAGE)}
          />
          <ServerExpansionField
            inputId="edit-server-expansion"
            value={expansion}
            onChange={(value) => model.setExpansion(value)}
          />
          <GamePathField
            inputId="edit-server-game-path"
            clientType={clientType}
            value={executable}
            locked={false}
            checking={checking}
            onChange={(v) => model.typePath(v)}
            onPath={(exe) => model.usePath(exe)}
          />
          <ExecutableStatus result={result} onConfirm={() => model.confirmAnyway()} confirmLabel={t('modals.addServer.confirmSelection')} />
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
                  onChange={(e) => model.setRealmlist(e.target.value)}
                />
              </div>
              <small className="text-secondary">{legion ? t('modals.editServer.portalDescription') : t('modals.editServer.realmlistDescription')}</small>
            </div>
          )}
          {writeError && <RealmlistWriteErrorBox error={writeError} />}
        </form>
      </Modal>
      <DeleteServerConfirm show={show && holdsServer && confirmDelete} onCancel={() => model.cancelDelete()} onConfirm={() => void model.confirmDelete(!!user)} />
    </>
  );
}
